// tirna-testnode [--port N] [--tls] [--media] [--exit-with-parent]: the test node for local runs,
// with --media also the test media server behind its media tokens. Prints the node's address on
// its first line, then serves until SIGINT or SIGTERM and stops cleanly; with --exit-with-parent
// also once the process that started it has ended, however it ended.

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "tirna/platform/webrtc/gst_stack.hpp"
#include "tirna/testmedia/test_media_server.hpp"
#include "tirna/testnode/test_node.hpp"

namespace {

int usage() {
  std::cerr << "usage: tirna-testnode [--port N] [--tls] [--media] [--exit-with-parent]\n";
  return 2;
}

// Sends the process SIGTERM once its parent process has ended: a crashed test or script leaves
// no node behind. False when the parent is gone already or cannot be watched.
bool stop_with_parent() {
  const pid_t parent = ::getppid();
  // Through syscall(): this glibc declares pidfd_open without C linkage for C++.
  const int watched = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
  if (watched < 0) {
    std::cerr << "tirna-testnode: the parent process cannot be watched\n";
    return false;
  }
  // Opened after the parent had gone, the descriptor would watch the process that took us over.
  if (::getppid() != parent) return false;
  std::thread([watched] {
    pollfd ended{.fd = watched, .events = POLLIN, .revents = 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tirna::testnode::TestNodeOptions options;
  options.log_requests = false;  // a long run would keep every request
  bool with_parent = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--tls") {
      options.tls = true;
    } else if (arg == "--exit-with-parent") {
      with_parent = true;
    } else if (arg == "--media") {
      options.media = std::make_shared<tirna::testmedia::TestMediaServer>(tirna::platform::webrtc::gst_stack());
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return usage();
      options.port = static_cast<std::uint16_t>(port);
    } else {
      return usage();
    }
  }
  // Blocked before the node starts its threads, so that they inherit the mask and only the
  // sigwait below takes the signal.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  if (with_parent && !stop_with_parent()) return 1;
  try {
    tirna::testnode::TestNode node(std::move(options));
    std::cout << node.address() << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
  } catch (const std::exception& e) {
    std::cerr << "tirna-testnode: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
