// Notifications against a real session bus of the test's own (dbus-daemon) with python3-dbusmock's
// notification server, which records each call and emits the signals a test asks for.

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "desktop_test_support.hpp"
#include "mock_bus.hpp"
#include "mock_notifications.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/desktop/desktop_entry.hpp"
#include "tirna/platform/desktop/notifications.hpp"
#include "tirna/platform/desktop/startup.hpp"

namespace tirna::platform::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempFolder;
using namespace std::chrono_literals;

// Were the ampersand replaced last, the "&lt;" made from "<" would turn into "&amp;lt;". An entity
// already in the input does become "&amp;lt;", so the reader sees the text as it was written.
TEST(XmlEscape, EscapesTheAmpersandFirstAndKeepsTheApostrophe) {
  EXPECT_EQ(xml_escape(R"(Tom & Jerry's <b>"x"</b> &lt;)"),
            "Tom &amp; Jerry's &lt;b&gt;&quot;x&quot;&lt;/b&gt; &amp;lt;");
  EXPECT_EQ(xml_escape(""), "");
}

// One bus and one mock server serve the whole suite, while the wake counter belongs to a single
// test, since gtest builds a new fixture object for each. A test starts Notifications through
// started(), plays the server's part with mock() and click(), and waits for the wake callback
// before it looks at the activation. Notification ids begin at 1 in every test.
class Notifying : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    bus_ = new testing::MockBus(folder_->path());
    // Set between the bus and the mock: the address is known only once the bus object exists, and
    // the mock process reads it from the environment it inherits.
    environment_ = new ScopedEnvironment({{"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                                          {"XDG_DATA_HOME", (folder_->path() / "data").string()}});
    ASSERT_TRUE(bus_->start_service({"--template", "notification_daemon"}, testing::kNotificationService));
    // Borrowed from the MockBus, which releases it in its destructor.
    control_ = bus_->control();
    write_program_icon(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'});
  }

  static void TearDownTestSuite() {
    // The connection goes away with the bus object. The folder holds the bus socket, so it is
    // deleted after the processes have ended.
    control_ = nullptr;
    delete bus_;
    bus_ = nullptr;
    delete environment_;
    delete folder_;
  }

  // Also restores Notify and GetCapabilities where the previous test replaced them.
  void SetUp() override { testing::reset_notification_server(control_); }

  static void mock(const char* method, GVariant* parameters) {
    testing::control_notification_server(control_, method, parameters);
  }

  // The mock notification server emits ActionInvoked(id, action).
  static void click(std::uint32_t id, const char* action) {
    // EmitSignal wants the signal's arguments as an array of variants plus their signature, here
    // "us" for the id and the action key. g_variant_new consumes the builder.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&args, "v", g_variant_new_uint32(id));
    g_variant_builder_add(&args, "v", g_variant_new_string(action));
    mock("EmitSignal", g_variant_new("(sssav)", testing::kNotificationService, "ActionInvoked", "us", &args));
  }

  static std::vector<testing::NotifyCall> notify_calls() { return testing::notify_calls(control_); }

  Notifications started(NotificationOptions options = {}) {
    // The default callback touches the fixture's mutex and counter, so the returned object must
    // not outlive the test; a local in the test body is destroyed before the fixture. A test that
    // passes its own wake gets no counting.
    if (!options.wake) options.wake = [this] {
      std::lock_guard lock(mutex_);
      ++wakes_;
      changed_.notify_all();
    };
    auto notifications = Notifications::start(std::move(options));
    EXPECT_TRUE(notifications) << (notifications ? "" : notifications.error().text());
    return std::move(*notifications);
  }

  // The count runs from the start of the test and is not reset by a wait: after one wake, two
  // further clicks are awaited with 3. It returns at once if the count has already been reached,
  // and false after 30 seconds.
  bool wait_for_wakes(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return wakes_ >= count; });
  }
  int wakes() {
    std::lock_guard lock(mutex_);
    return wakes_;
  }

  // Different n give different ids, so an expected activation can be told from the others.
  static common::Uuid conversation(std::uint8_t n) { return common::Uuid(common::Uuid::Octets{n, 1, 2, 3}); }

  static inline TempFolder* folder_ = nullptr;
  static inline ScopedEnvironment* environment_ = nullptr;
  static inline testing::MockBus* bus_ = nullptr;
  static inline GDBusConnection* control_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  int wakes_ = 0;
};

TEST_F(Notifying, ShowsWithTheProgramsNameIconEntryAndAnEscapedBody) {
  auto notifications = started();
  ASSERT_TRUE(notifications.show_toast("Tom & Jerry <3", "a & b <i>'x'</i> &lt; \"q\"", conversation(1)));
  const auto calls = notify_calls();
  ASSERT_EQ(calls.size(), 1u);
  const auto& c = calls[0];
  EXPECT_EQ(c.app_name, "Tirna");
  // Zero asks the server for a new notification instead of replacing one.
  EXPECT_EQ(c.replaces_id, 0u);
  EXPECT_EQ(c.icon, program_icon_path()->string());
  EXPECT_EQ(c.summary, "Tom & Jerry <3") << "a summary is plain text";
  EXPECT_EQ(c.body, "a &amp; b &lt;i&gt;'x'&lt;/i&gt; &amp;lt; &quot;q&quot;");
  // Actions travel as a flat list of pairs, the key followed by its label; "default" is the key
  // for a click on the notification itself.
  EXPECT_EQ(c.actions, (std::vector<std::string>{"default", std::string(i18n::tr("gui-notify-show-toast-1"))}));
  EXPECT_EQ(c.hints, (std::map<std::string, std::string>{{"desktop-entry", "tirna"}}));
  // -1 leaves the time on screen to the server.
  EXPECT_EQ(c.expire_timeout, -1);

  // A server that does not read markup gets the body as written.
  mock("AddMethod", g_variant_new("(sssss)", "", "GetCapabilities", "", "as", "ret = ['body']"));
  // A second object is started after the server's capabilities have changed. The recorded calls
  // are not cleared in between, so its toast is at index 1.
  auto plain = started();
  ASSERT_TRUE(plain.show_toast("t", "a & b", conversation(2)));
  EXPECT_EQ(notify_calls().at(1).body, "a & b");
}

TEST_F(Notifying, TheDefaultActionOfAShownNotificationOpensItsConversation) {
  auto notifications = started();
  ASSERT_TRUE(notifications.show_toast("a", "first", conversation(1)));   // id 1
  ASSERT_TRUE(notifications.show_toast("a", "second", conversation(2)));  // id 2

  // Ignored: the right id from another program on the bus, another action, an unknown id.
  ASSERT_TRUE(g_dbus_connection_emit_signal(control_, nullptr, "/org/freedesktop/Notifications", testing::kNotificationService, "ActionInvoked",
                                            g_variant_new("(us)", 1u, "default"), nullptr));
  click(1, "reply");
  click(77, "default");
  // The valid click comes last on purpose. Once it has caused a wake, the signals before it have
  // been delivered, so a count of exactly 1 shows that they were ignored.
  click(2, "default");
  ASSERT_TRUE(wait_for_wakes(1));
  EXPECT_EQ(notifications.take_activation(), conversation(2));
  EXPECT_EQ(wakes(), 1);
  EXPECT_EQ(notifications.take_activation(), std::nullopt);

  click(1, "default");
  click(2, "default");
  // One wake from before plus one for each of these two clicks. Both wake the program, but a
  // single activation is kept.
  ASSERT_TRUE(wait_for_wakes(3));
  EXPECT_EQ(notifications.take_activation(), conversation(2)) << "the later click replaces one not taken";
}

TEST_F(Notifying, OnlyTheTwentyMostRecentStayClickable) {
  auto notifications = started();
  // The ids run from 1 to 21, so the last toast pushes out id 1 and leaves 2 to 21. The stale
  // click is sent first, and the single wake then belongs to id 2.
  for (std::uint8_t n = 1; n <= 21; ++n) ASSERT_TRUE(notifications.show_toast("a", "b", conversation(n)));
  click(1, "default");
  click(2, "default");
  ASSERT_TRUE(wait_for_wakes(1));
  EXPECT_EQ(notifications.take_activation(), conversation(2));
  EXPECT_EQ(wakes(), 1);
}

TEST_F(Notifying, NotifyDoesNotWaitAndReportsAFailure) {
  // Declared before the notifications object so that they are destroyed after it: its diagnostics
  // callback holds references to them.
  std::mutex mutex;
  std::condition_variable reported;
  std::vector<std::string> lines;
  auto notifications = started({.diagnostics = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
    reported.notify_all();
  }});
  notifications.notify("title", "body", conversation(1));
  // notify returns before the server has answered, so the recorded call has to be polled for
  // before the click.
  ASSERT_TRUE(testing::wait_until([&] { return notify_calls().size() == 1; }));
  click(1, "default");
  ASSERT_TRUE(wait_for_wakes(1));
  EXPECT_EQ(notifications.take_activation(), conversation(1));

  // From here on the server answers Notify with a D-Bus error. Its text must reach the diagnostics
  // line.
  mock("AddMethod", g_variant_new("(sssss)", "", "Notify", "susssasa{sv}i", "u",
                                  "raise dbus.exceptions.DBusException('no room', name='org.freedesktop.DBus.Error.Failed')"));
  notifications.notify("title", "body", conversation(2));
  // Held to the end of the test because lines is read below. Being declared after notifications,
  // it is released before that object is destroyed.
  std::unique_lock lock(mutex);
  ASSERT_TRUE(reported.wait_for(lock, 30s, [&] { return !lines.empty(); }));
  EXPECT_TRUE(lines[0].starts_with("[notify] уведомление не показано: ")) << lines[0];
  EXPECT_NE(lines[0].find("no room"), std::string::npos) << lines[0];
}

TEST_F(Notifying, TheSelfTestShowsOneNotificationAndSaysHowItWent) {
  std::ostringstream out;
  EXPECT_EQ(run_test_notify(std::vector<std::uint8_t>{1, 2, 3}, out), 0);
  EXPECT_EQ(out.str(), "notify: OK\n");
  const auto calls = notify_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].summary, "Tirna");
  EXPECT_EQ(calls[0].body, std::string(i18n::tr("gui-notify-self-test-1")));

  // Points at a socket that nobody listens on, so connecting to the bus fails for the rest of the
  // test.
  ScopedEnvironment no_bus({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_->path() / "none").string()}});
  std::ostringstream failed;
  EXPECT_EQ(run_test_notify({}, failed), 1);
  // An empty "e" yields the message up to the place of the error detail, which lets the test
  // compare the start without knowing the detail.
  const std::string prefix = "notify: ошибка " + common::message_error("gui-notify-self-test-2", {{"e", ""}}).text();
  EXPECT_TRUE(failed.str().starts_with(prefix)) << failed.str();
  EXPECT_FALSE(init_notifications({}));
}

}  // namespace
}  // namespace tirna::platform::desktop
