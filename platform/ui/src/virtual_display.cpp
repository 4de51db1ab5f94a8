#include "virtual_display.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "tirna/common/message_error.hpp"

namespace tirna::platform::ui::detail {
namespace {

struct Server {
  pid_t pid = -1;
  std::string display;
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

Server server;
std::mutex server_mutex;

common::Error start_error(std::string why) {
  return common::message_error("gui-virtual-display-1", {{"e", std::move(why)}});
}

}  // namespace

common::Result<void> ensure_virtual_display() {
  std::lock_guard lock(server_mutex);
  if (server.pid > 0) return {};
  int fds[2];
  if (pipe(fds) != 0) return common::fail(start_error("pipe"));
  const std::string fd_text = std::to_string(fds[1]);
  // -noreset: an X server resets when its last client leaves, refusing connections meanwhile, and
  // each driver's window is such a last client.
  const char* argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "2560x1600x24",
                        "-nolisten", "tcp", "-noreset", nullptr};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return common::fail(start_error("fork"));
  }
  if (pid == 0) {
    // The screen ends with the process that started it, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    close(fds[0]);
    execvp("Xvfb", const_cast<char* const*>(argv));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Xvfb writes the number once it accepts clients; a bound on the wait only catches a hang.
  while (number.empty() || number.back() != '\n') {
    const int ready = poll(&p, 1, 60000);
    if (ready < 0 && errno == EINTR) continue;
    char buffer[16];
    const ssize_t n = ready > 0 ? read(fds[0], buffer, sizeof buffer) : 0;
    if (n <= 0) break;
    number.append(buffer, std::size_t(n));
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return common::fail(start_error("Xvfb"));
  }
  server.pid = pid;
  server.display = ":" + number;
  setenv("DISPLAY", server.display.c_str(), 1);
  return {};
}

}  // namespace tirna::platform::ui::detail
