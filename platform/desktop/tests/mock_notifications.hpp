#pragma once
// python3-dbusmock's notification server (template "notification_daemon") as the tests drive it:
// Notify answering fresh ids, a server that reads markup, and the calls it recorded.

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tirna::platform::desktop::testing {

inline constexpr const char* kNotificationService = "org.freedesktop.Notifications";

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

// Calls `method` of the server's object; the reply (none on failure, which the test is told of).
GVariant* call_notification_server(GDBusConnection* control, const char* interface, const char* method,
                                   GVariant* parameters);
// Calls a method of the mock's control interface (AddMethod, ClearCalls, EmitSignal, ...).
void control_notification_server(GDBusConnection* control, const char* method, GVariant* parameters);

// Gives the server its methods (Notify, GetCapabilities with body markup, ResetIds), forgets
// the calls recorded and numbers the next notification 1.
void reset_notification_server(GDBusConnection* control);

// The Notify calls recorded since the last reset, oldest first.
std::vector<NotifyCall> notify_calls(GDBusConnection* control);

}  // namespace tirna::platform::desktop::testing
