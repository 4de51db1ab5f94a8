// What a new message's notification carries to the desktop's notification server (python3-dbusmock
// on a bus of the test's own): with "show message text" on, the message's one-line preview, never
// a file's record with its key, nor a spoiler's text.

#include <gtest/gtest.h>

#include "desktop_test_support.hpp"
#include "gui_test_support.hpp"
#include "mock_bus.hpp"
#include "mock_notifications.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/forwarded.hpp"
#include "tirna/core/wire/sticker.hpp"
#include "tirna/platform/desktop/notifications.hpp"

namespace tirna::gui::events_tests {
namespace {

namespace desktop = platform::desktop;
using backend::BackendEvent;

// One bus and one mock notification daemon serve the whole suite through static pointers.
// bodies_for() clears the server's record of calls at its start, so its results do not depend on
// what ran before.
class NotificationBodies : public testing::AppTest {
 protected:
  // The order matters: the bus is built on the folder's path, ScopedBus reads bus_ for the
  // address, and the daemon is started while that address is in the environment.
  static void SetUpTestSuite() {
    folder_ = new desktop::testing::TempFolder;
    bus_ = new desktop::testing::MockBus(folder_->path());
    ScopedBus bus;
    ASSERT_TRUE(bus_->start_service({"--template", "notification_daemon"}, desktop::testing::kNotificationService));
  }
  // Reverse order of the set-up: the bus goes before the folder whose path it was given.
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
    delete folder_;
  }

  // The test's bus as the session bus while it lives (AppTest hides the session bus).
  struct ScopedBus : desktop::testing::ScopedEnvironment {
    ScopedBus() : ScopedEnvironment({{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}}) {}
  };

  // The bodies the server was asked to show for `entries`, one message event each, in order.
  std::vector<std::string> bodies_for(const std::vector<std::string>& texts) {
    // The wait below compares the number of recorded calls with texts.size(), so calls left from
    // earlier would upset it.
    desktop::testing::reset_notification_server(bus_->control());
    ScopedBus bus;
    auto notifications = desktop::Notifications::start();
    EXPECT_TRUE(notifications) << (notifications ? "" : notifications.error().text());
    // A function that returns a value cannot use ASSERT_*, so a failed start is recorded above and
    // an empty list is returned; the caller's size check then stops the test.
    if (!notifications) return {};
    // The callback holds a reference to the local `notifications`, so it is taken off again before
    // this function returns.
    app().desktop.notify = [&](std::string title, std::string body, const Uuid& conversation) {
      notifications->notify(std::move(title), std::move(body), conversation);
    };
    std::int64_t id = 0;
    for (const auto& text : texts) {
      push(BackendEvent::Messages{{{++id, text, false}}, chat, false});
      driver().run_frame();
    }
    // Calls reach the server over the bus, so their number is polled. A timeout only records a
    // failure and the bodies that did arrive are still returned.
    EXPECT_TRUE(desktop::testing::wait_until(
        [&] { return desktop::testing::notify_calls(bus_->control()).size() == texts.size(); }));
    app().desktop.notify = nullptr;
    std::vector<std::string> bodies;
    for (const auto& call : desktop::testing::notify_calls(bus_->control())) bodies.push_back(call.body);
    return bodies;
  }

  const Uuid chat = Uuid::random_v4();
  static inline desktop::testing::TempFolder* folder_ = nullptr;
  static inline desktop::testing::MockBus* bus_ = nullptr;
};

std::string file_payload(const common::Bytes& key, std::string name, std::string mime) {
  return core::encode_file_ref(core::new_file_ref(Uuid::random_v4(), key, std::move(name), std::move(mime), 10, {}));
}

TEST_F(NotificationBodies, CarryTheMessagesPreviewAndNoRecordKeyOrSpoiler) {
  sign_in({{chat, "boris"}});
  driver().set_focused(false);
  state().notify_text = true;
  const common::Bytes key(32, 0x5A);
  // The key as a record spells it, got by encoding a throwaway record and parsing it back, so that
  // the bodies can be searched for it.
  const std::string key_text = core::parse_file_ref(file_payload(key, "a", "b"))->key;
  const std::string report = file_payload(key, "report.pdf", "application/pdf");
  // A forwarded message is shown as the content inside it, without "carol". Plain text is escaped
  // for markup: "& <b>" becomes "&amp; &lt;b&gt;".
  const struct {
    std::string text;
    std::string body;
  } cases[] = {
      {report, "📎 report.pdf"},
      {file_payload(key, "cat.jpg", "image/jpeg"), "📷 Photo"},
      {file_payload(key, "note.webm", "audio/webm"), "🎤 Voice message"},
      {core::encode_forwarded(core::new_forwarded("carol", report)), "📎 report.pdf"},
      {"the password is ||hunter2|| & <b>so</b>", "the password is ▒▒▒ &amp; &lt;b&gt;so&lt;/b&gt;"},
      {core::encode_forwarded(core::new_forwarded("carol", "||hunter2||")), "▒▒▒"},
      {core::sticker_payload(Uuid::random_v4(), Uuid::random_v4(), "hunter2"), "🖼 Sticker"},
  };
  std::vector<std::string> texts;
  for (const auto& c : cases) texts.push_back(c.text);
  const auto bodies = bodies_for(texts);
  ASSERT_EQ(bodies.size(), std::size(cases));
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(bodies[i], cases[i].body) << cases[i].text;
    // The last two strings occur in a raw file record, so they would betray one shown as it is;
    // "hunter2" stands both in the spoilers and in the sticker's payload.
    for (const std::string_view secret : {std::string_view(key_text), std::string_view("hunter2"),
                                          std::string_view(core::kFileRefKind), std::string_view("blob_id")})
      EXPECT_EQ(bodies[i].find(secret), std::string::npos) << bodies[i];
  }
}

}  // namespace
}  // namespace tirna::gui::events_tests
