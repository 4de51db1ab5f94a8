#pragma once
// A session bus of the test's own (dbus-daemon) with one python3-dbusmock service on it, and a
// connection of the test's to drive the mock.

#include <gio/gio.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tirna::platform::desktop::testing {

// Starts a program with the process's environment; -1 when it cannot start.
pid_t spawn(std::vector<std::string> args, int stdout_fd = -1);
// Ends a spawned program and waits for it.
void stop(pid_t& pid);

class MockBus {
 public:
  // The bus listens in `folder`; `dbusmock_args` follow "python3 -m dbusmock". The caller points
  // DBUS_SESSION_BUS_ADDRESS at `address()` before the service starts (`start_service`).
  explicit MockBus(const std::filesystem::path& folder);
  ~MockBus();
  MockBus(const MockBus&) = delete;
  MockBus& operator=(const MockBus&) = delete;

  const std::string& address() const { return address_; }
  // Starts the mock and waits (120 s at most) until it owns `service`.
  bool start_service(std::vector<std::string> dbusmock_args, const char* service);
  GDBusConnection* control() const { return control_; }

 private:
  std::string address_;
  pid_t bus_ = -1;
  pid_t mock_ = -1;
  GDBusConnection* control_ = nullptr;
};

}  // namespace tirna::platform::desktop::testing
