/*
 * Runs a private D-Bus session bus and one python3-dbusmock service as child processes. The
 * constructor launches the bus on a socket in the given folder; start_service connects to it, then
 * launches the mock and polls until the wanted name has an owner. Children inherit the environment
 * as it stands at launch, so variables the mock needs must be set before start_service.
 */
#include "mock_bus.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "desktop_test_support.hpp"

extern char** environ;

namespace tirna::platform::desktop::testing {

pid_t spawn(std::vector<std::string> args, int stdout_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  // The pointers refer to the strings in args, which must stay unchanged until the spawn call; the
  // closing null ends the list.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

void stop(pid_t& pid) {
  // Besides skipping a program that did not start, this keeps kill away from -1, which would
  // signal every process it may reach.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

MockBus::MockBus(const std::filesystem::path& folder) : address_("unix:path=" + (folder / "bus").string()) {
  bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--address=" + address_});
}

MockBus::~MockBus() {
  if (control_ != nullptr) g_object_unref(control_);
  stop(mock_);
  stop(bus_);
}

bool MockBus::start_service(std::vector<std::string> dbusmock_args, const char* service) {
  // The mock gives up at once on a bus that does not listen yet, so the bus must answer first.
  const bool listening = wait_until([&] {
    control_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    return control_ != nullptr;
  }, std::chrono::seconds(60));
  if (!listening) return false;
  std::vector<std::string> args{"/usr/bin/python3", "-m", "dbusmock"};
  args.insert(args.end(), dbusmock_args.begin(), dbusmock_args.end());
  mock_ = spawn(args);
  // A running process is not enough: calls made before the mock has taken its name would find no
  // service.
  return wait_until([&] {
    GVariant* owned = g_dbus_connection_call_sync(control_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", service),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (owned == nullptr) return false;
    gboolean has = FALSE;
    g_variant_get(owned, "(b)", &has);
    g_variant_unref(owned);
    return has == TRUE;
  }, std::chrono::seconds(120));  // python starts slowly on a loaded machine; only a failure waits this long
}

}  // namespace tirna::platform::desktop::testing
