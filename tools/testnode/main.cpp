// tirna-testnode [--port N] [--tls] [--media]: the test node for local runs, with --media also the
// test media server behind its media tokens. Prints the node's address on
// its first line, then serves until SIGINT or SIGTERM and stops cleanly.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tirna/platform/webrtc/gst_stack.hpp"
#include "tirna/testmedia/test_media_server.hpp"
#include "tirna/testnode/test_node.hpp"

namespace {

int usage() {
  std::cerr << "usage: tirna-testnode [--port N] [--tls] [--media]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tirna::testnode::TestNodeOptions options;
  options.log_requests = false;  // a long run would keep every request
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--tls") {
      options.tls = true;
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
