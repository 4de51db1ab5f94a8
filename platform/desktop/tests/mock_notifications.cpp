/*
 * Scripts a python3-dbusmock notification server over D-Bus and reads back what it recorded. Calls
 * go through call_notification_server, which reports a failure to the running test and hands the
 * reply to its caller to release. A test resets the server first, lets the code under test send
 * notifications, then asks notify_calls for them as plain structs.
 */
#include "mock_notifications.hpp"

#include <gtest/gtest.h>

namespace tirna::platform::desktop::testing {

namespace {

constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Python run by the mock for each Notify. args[1] is the id to replace: with next_id at 1, two
// calls passing 0 answer 1 and 2, and a call passing 1 then answers 1 again without using up a
// number.
constexpr const char* kNotifyCode =
    "if args[1]:\n    ret = args[1]\nelse:\n    ret = self.next_id\n    self.next_id += 1\n";

}  // namespace

GVariant* call_notification_server(GDBusConnection* control, const char* interface, const char* method,
                                   GVariant* parameters) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(control, kNotificationService, kPath, interface, method, parameters,
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  // A non-fatal check, so a failed call still returns null and callers must test for it.
  EXPECT_NE(reply, nullptr) << method << ": " << (error != nullptr ? error->message : "");
  g_clear_error(&error);
  return reply;
}

void control_notification_server(GDBusConnection* control, const char* method, GVariant* parameters) {
  if (GVariant* reply = call_notification_server(control, kMockInterface, method, parameters)) g_variant_unref(reply);
}

void reset_notification_server(GDBusConnection* control) {
  // AddMethod takes the interface, name, input signature, output signature and Python body. Adding
  // a method again replaces it, which undoes what an earlier test put in its place.
  control_notification_server(control, "AddMethod",
                              g_variant_new("(sssss)", "", "Notify", "susssasa{sv}i", "u", kNotifyCode));
  control_notification_server(control, "AddMethod",
                              g_variant_new("(sssss)", "", "GetCapabilities", "", "as", "ret = ['body', 'body-markup']"));
  control_notification_server(control, "AddMethod", g_variant_new("(sssss)", "", "ResetIds", "", "", "self.next_id = 1"));
  control_notification_server(control, "ClearCalls", nullptr);
  // ResetIds exists on the server only after the AddMethod above. It is recorded too, but
  // notify_calls asks for Notify alone.
  if (GVariant* reply = call_notification_server(control, kNotificationService, "ResetIds", nullptr))
    g_variant_unref(reply);
}

std::vector<NotifyCall> notify_calls(GDBusConnection* control) {
  std::vector<NotifyCall> calls;
  GVariant* reply = call_notification_server(control, kMockInterface, "GetMethodCalls", g_variant_new("(s)", "Notify"));
  if (reply == nullptr) return calls;
  GVariantIter* list = nullptr;
  g_variant_get(reply, "(a(tav))", &list);
  guint64 time = 0;
  GVariantIter* args = nullptr;
  while (g_variant_iter_next(list, "(tav)", &time, &args)) {
    std::vector<GVariant*> values;
    // Each value is a new reference, released below once its contents have been copied into the
    // struct.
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
    // With "&s" the key points into the hints container and is not freed; the map makes its own
    // copy.
    const gchar* key = nullptr;
    GVariant* hint = nullptr;
    while (g_variant_iter_next(&hints, "{&sv}", &key, &hint)) {
      // Only string hints keep their value; another type is stored as "?", so its presence still
      // shows in a comparison.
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

}  // namespace tirna::platform::desktop::testing
