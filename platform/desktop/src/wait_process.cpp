#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "file_descriptor.hpp"
#include "tirna/platform/desktop/install.hpp"

namespace tirna::platform::desktop {

bool wait_for_process(std::uint32_t pid, std::chrono::milliseconds limit) {
  if (pid == 0 || pid > INT_MAX) return true;
  // Through syscall(): glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage for C++.
  detail::FileDescriptor process(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
  if (!process) return true;  // no such process: nothing to wait for
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd polled{process.get(), POLLIN, 0};
    const int ready = ::poll(&polled, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace tirna::platform::desktop
