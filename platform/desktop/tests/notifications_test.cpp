// Notifications against a real session bus of the test's own (dbus-daemon) with python3-dbusmock's
// notification server, which records each call and emits the signals a test asks for.

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "desktop_test_support.hpp"
#include "mock_bus.hpp"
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

constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kNotifyCode =
    "if args[1]:\n    ret = args[1]\nelse:\n    ret = self.next_id\n    self.next_id += 1\n";

TEST(XmlEscape, EscapesTheAmpersandFirstAndKeepsTheApostrophe) {
  EXPECT_EQ(xml_escape(R"(Tom & Jerry's <b>"x"</b> &lt;)"),
            "Tom &amp; Jerry's &lt;b&gt;&quot;x&quot;&lt;/b&gt; &amp;lt;");
  EXPECT_EQ(xml_escape(""), "");
}

// A recorded Notify call's arguments.
struct NotifyCall {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;
  std::int32_t expire_timeout = 0;
};

class Notifying : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    bus_ = new testing::MockBus(folder_->path());
    environment_ = new ScopedEnvironment({{"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                                          {"XDG_DATA_HOME", (folder_->path() / "data").string()}});
    ASSERT_TRUE(bus_->start_service({"--template", "notification_daemon"}, kService));
    control_ = bus_->control();
    write_program_icon(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'});
  }

  static void TearDownTestSuite() {
    control_ = nullptr;
    delete bus_;
    bus_ = nullptr;
    delete environment_;
    delete folder_;
  }

  void SetUp() override {
    mock("AddMethod", g_variant_new("(sssss)", "", "Notify", "susssasa{sv}i", "u", kNotifyCode));
    mock("AddMethod", g_variant_new("(sssss)", "", "GetCapabilities", "", "as", "ret = ['body', 'body-markup']"));
    mock("AddMethod", g_variant_new("(sssss)", "", "ResetIds", "", "", "self.next_id = 1"));
    mock("ClearCalls", nullptr);
    call(kService, "ResetIds", nullptr);
  }

  static GVariant* call(const char* interface, const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(control_, kService, kPath, interface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << method << ": " << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    return reply;
  }
  static void mock(const char* method, GVariant* parameters) {
    if (GVariant* reply = call(kMockInterface, method, parameters)) g_variant_unref(reply);
  }

  // The mock notification server emits ActionInvoked(id, action).
  static void click(std::uint32_t id, const char* action) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&args, "v", g_variant_new_uint32(id));
    g_variant_builder_add(&args, "v", g_variant_new_string(action));
    mock("EmitSignal", g_variant_new("(sssav)", kService, "ActionInvoked", "us", &args));
  }

  static std::vector<NotifyCall> notify_calls() {
    std::vector<NotifyCall> calls;
    GVariant* reply = call(kMockInterface, "GetMethodCalls", g_variant_new("(s)", "Notify"));
    if (reply == nullptr) return calls;
    GVariantIter* list = nullptr;
    g_variant_get(reply, "(a(tav))", &list);
    guint64 time = 0;
    GVariantIter* args = nullptr;
    while (g_variant_iter_next(list, "(tav)", &time, &args)) {
      std::vector<GVariant*> values;
      for (GVariant* value = nullptr; g_variant_iter_next(args, "v", &value);) values.push_back(value);
      NotifyCall c;
      c.app_name = g_variant_get_string(values.at(0), nullptr);
      c.replaces_id = g_variant_get_uint32(values.at(1));
      c.icon = g_variant_get_string(values.at(2), nullptr);
      c.summary = g_variant_get_string(values.at(3), nullptr);
      c.body = g_variant_get_string(values.at(4), nullptr);
      for (gsize i = 0; i < g_variant_n_children(values.at(5)); ++i) {
        GVariant* action = g_variant_get_child_value(values.at(5), i);
        c.actions.emplace_back(g_variant_get_string(action, nullptr));
        g_variant_unref(action);
      }
      GVariantIter hints;
      g_variant_iter_init(&hints, values.at(6));
      const gchar* key = nullptr;
      GVariant* hint = nullptr;
      while (g_variant_iter_next(&hints, "{&sv}", &key, &hint)) {
        c.hints[key] = g_variant_is_of_type(hint, G_VARIANT_TYPE_STRING) ? g_variant_get_string(hint, nullptr) : "?";
        g_variant_unref(hint);
      }
      c.expire_timeout = g_variant_get_int32(values.at(7));
      for (GVariant* value : values) g_variant_unref(value);
      g_variant_iter_free(args);
      calls.push_back(std::move(c));
    }
    g_variant_iter_free(list);
    g_variant_unref(reply);
    return calls;
  }

  Notifications started(NotificationOptions options = {}) {
    if (!options.wake) options.wake = [this] {
      std::lock_guard lock(mutex_);
      ++wakes_;
      changed_.notify_all();
    };
    auto notifications = Notifications::start(std::move(options));
    EXPECT_TRUE(notifications) << (notifications ? "" : notifications.error().text());
    return std::move(*notifications);
  }

  bool wait_for_wakes(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return wakes_ >= count; });
  }
  int wakes() {
    std::lock_guard lock(mutex_);
    return wakes_;
  }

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
  EXPECT_EQ(c.replaces_id, 0u);
  EXPECT_EQ(c.icon, program_icon_path()->string());
  EXPECT_EQ(c.summary, "Tom & Jerry <3") << "a summary is plain text";
  EXPECT_EQ(c.body, "a &amp; b &lt;i&gt;'x'&lt;/i&gt; &amp;lt; &quot;q&quot;");
  EXPECT_EQ(c.actions, (std::vector<std::string>{"default", std::string(i18n::tr("gui-notify-show-toast-1"))}));
  EXPECT_EQ(c.hints, (std::map<std::string, std::string>{{"desktop-entry", "tirna"}}));
  EXPECT_EQ(c.expire_timeout, -1);

  // A server that does not read markup gets the body as written.
  mock("AddMethod", g_variant_new("(sssss)", "", "GetCapabilities", "", "as", "ret = ['body']"));
  auto plain = started();
  ASSERT_TRUE(plain.show_toast("t", "a & b", conversation(2)));
  EXPECT_EQ(notify_calls().at(1).body, "a & b");
}

TEST_F(Notifying, TheDefaultActionOfAShownNotificationOpensItsConversation) {
  auto notifications = started();
  ASSERT_TRUE(notifications.show_toast("a", "first", conversation(1)));   // id 1
  ASSERT_TRUE(notifications.show_toast("a", "second", conversation(2)));  // id 2

  // Ignored: the right id from another program on the bus, another action, an unknown id.
  ASSERT_TRUE(g_dbus_connection_emit_signal(control_, nullptr, kPath, kService, "ActionInvoked",
                                            g_variant_new("(us)", 1u, "default"), nullptr));
  click(1, "reply");
  click(77, "default");
  click(2, "default");
  ASSERT_TRUE(wait_for_wakes(1));
  EXPECT_EQ(notifications.take_activation(), conversation(2));
  EXPECT_EQ(wakes(), 1);
  EXPECT_EQ(notifications.take_activation(), std::nullopt);

  click(1, "default");
  click(2, "default");
  ASSERT_TRUE(wait_for_wakes(3));
  EXPECT_EQ(notifications.take_activation(), conversation(2)) << "the later click replaces one not taken";
}

TEST_F(Notifying, OnlyTheTwentyMostRecentStayClickable) {
  auto notifications = started();
  for (std::uint8_t n = 1; n <= 21; ++n) ASSERT_TRUE(notifications.show_toast("a", "b", conversation(n)));
  click(1, "default");
  click(2, "default");
  ASSERT_TRUE(wait_for_wakes(1));
  EXPECT_EQ(notifications.take_activation(), conversation(2));
  EXPECT_EQ(wakes(), 1);
}

TEST_F(Notifying, NotifyDoesNotWaitAndReportsAFailure) {
  std::mutex mutex;
  std::condition_variable reported;
  std::vector<std::string> lines;
  auto notifications = started({.diagnostics = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
    reported.notify_all();
  }});
  notifications.notify("title", "body", conversation(1));
  ASSERT_TRUE(testing::wait_until([&] { return notify_calls().size() == 1; }));
  click(1, "default");
  ASSERT_TRUE(wait_for_wakes(1));
  EXPECT_EQ(notifications.take_activation(), conversation(1));

  mock("AddMethod", g_variant_new("(sssss)", "", "Notify", "susssasa{sv}i", "u",
                                  "raise dbus.exceptions.DBusException('no room', name='org.freedesktop.DBus.Error.Failed')"));
  notifications.notify("title", "body", conversation(2));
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

  ScopedEnvironment no_bus({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_->path() / "none").string()}});
  std::ostringstream failed;
  EXPECT_EQ(run_test_notify({}, failed), 1);
  const std::string prefix = "notify: ошибка " + common::message_error("gui-notify-self-test-2", {{"e", ""}}).text();
  EXPECT_TRUE(failed.str().starts_with(prefix)) << failed.str();
  EXPECT_FALSE(init_notifications({}));
}

}  // namespace
}  // namespace tirna::platform::desktop
