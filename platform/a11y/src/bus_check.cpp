/*
 * Decides whether an accessibility bus can be reached, without connecting to that bus itself. An
 * address in the environment settles it; otherwise the session bus is asked for one, and only the
 * success of the answer counts.
 */
#include "bus_check.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tirna::platform::a11y {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The session bus's address as libdbus finds it, never X11's autolaunch (which would start one).
std::string session_bus_address() {
  // With XDG_RUNTIME_DIR at /run/user/1000 and a "bus" entry in it, the result is
  // unix:path=/run/user/1000/bus.
  if (std::string address = env("DBUS_SESSION_BUS_ADDRESS"); !address.empty()) return address;
  const std::string runtime = env("XDG_RUNTIME_DIR");
  if (!runtime.empty() && std::filesystem::exists(runtime + "/bus")) return "unix:path=" + runtime + "/bus";
  return {};
}

}  // namespace

common::Result<void> find_accessibility_bus() {
  // Taken at its word: no connection is tried.
  if (!env("AT_SPI_BUS_ADDRESS").empty()) return {};
  const std::string session = session_bus_address();
  if (session.empty()) return common::fail(common::Error("нет сеансовой шины D-Bus"));
  GError* error = nullptr;
  // A private connection, so closing it below can't disturb GLib's shared one.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      session.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  GVariant* reply = nullptr;
  if (bus != nullptr) {
    // Asking starts the session's bus launcher where it is installed, as every toolkit does.
    reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  // One test covers both failures: without a connection the call is skipped and `reply` stays
  // null, with `error` from the connecting.
  if (reply == nullptr) {
    common::Error failure(error ? error->message : "org.a11y.Bus");
    g_clear_error(&error);
    return common::fail(std::move(failure));
  }
  g_variant_unref(reply);
  return {};
}

}  // namespace tirna::platform::a11y
