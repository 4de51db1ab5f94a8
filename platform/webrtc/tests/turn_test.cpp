// A connection whose host candidates cannot reach each other (one side has IPv4 loopback only,
// the other IPv6 loopback only) connects through a real TURN server on loopback.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "tirna/platform/webrtc/gst_stack.hpp"
#include "webrtc_test_support.hpp"

namespace tirna::platform::webrtc::testing {
namespace {

constexpr const char* kTurnServer = "/usr/bin/turnserver";

// A UDP port of `family` that nothing holds right now.
std::uint16_t free_udp_port(int family) {
  const int fd = ::socket(family, SOCK_DGRAM, 0);
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(storage);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof in;
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    length = sizeof in6;
  }
  ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  const std::uint16_t port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(storage).sin_port
                                                     : reinterpret_cast<sockaddr_in6&>(storage).sin6_port);
  ::close(fd);
  return port;
}

std::string random_secret() {
  std::random_device device;
  std::string secret;
  for (int i = 0; i < 24; ++i) secret += "abcdefghijklmnopqrstuvwxyz0123456789"[device() % 36];
  return secret;
}

// coturn on ::1 at a free port, relaying from 127.0.0.1, one user with a fresh password; stopped
// with the fixture.
class TurnServer {
 public:
  TurnServer() : folder_(std::filesystem::temp_directory_path() / ("tirna-turn-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    port_ = free_udp_port(AF_INET6);
    const std::uint16_t relay = free_udp_port(AF_INET);
    {
      std::ofstream config(folder_ / "turnserver.conf");
      config << "listening-ip=::1\nlistening-port=" << port_ << "\nrelay-ip=127.0.0.1\n"
             << "min-port=" << relay << "\nmax-port=" << relay + 40 << "\n"
             << "lt-cred-mech\nrealm=tirna.test\nuser=tirna:" << secret_ << "\n"
             << "allow-loopback-peers\nno-tls\nno-dtls\nno-cli\nno-tcp-relay\nfingerprint\n"
             // One thread and one socket on the port: by default each of coturn's threads binds
             // its own socket there, one after another, and while that group grows the kernel
             // hands a client's later requests to another thread than its allocation's.
             << "relay-threads=0\n"
             << "pidfile=" << (folder_ / "turn.pid").string() << "\n"
             << "log-file=" << (folder_ / "turn.log").string() << "\nsimple-log\nno-stdout-log\nverbose\n";
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string config = (folder_ / "turnserver.conf").string();
      ::execl(kTurnServer, kTurnServer, "-c", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~TurnServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // What the server saw is the first thing to read when a relayed connection did not come.
    if (std::uncaught_exceptions() > 0 || ::testing::Test::HasFailure()) {
      std::cerr << "[coturn's log]\n" << std::ifstream(folder_ / "turn.log").rdbuf() << "[end of coturn's log]\n";
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Waits until the server itself holds its port; false when it ended or a generous bound
  // passed. Another program of the test run may have taken the port between its choice and the
  // server's start: a socket on it that is not the server's does not count.
  bool ready() const {
    for (int i = 0; i < 3000; ++i) {
      if (holds_port()) return true;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Whether a socket of the server's process is bound to [::1]:port_.
  bool holds_port() const {
    std::ifstream table("/proc/net/udp6");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (local.size() < 5 || std::stoul(local.substr(local.size() - 4), nullptr, 16) != port_) continue;
      const std::string socket = "socket:[" + inode + "]";
      std::error_code error;
      for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
        if (std::filesystem::read_symlink(fd.path(), error).string() == socket) return true;
      }
    }
    return false;
  }

  IceServer ice_server() const { return {{"turn:[::1]:" + std::to_string(port_) + "?transport=udp"}, "tirna", secret_}; }

 private:
  std::filesystem::path folder_;
  std::string secret_ = random_secret();
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

TEST(Turn, HostCandidatesThatCannotMeetConnectByRelay) {
  if (::access(kTurnServer, X_OK) != 0) GTEST_SKIP() << "coturn is not installed (" << kTurnServer << ")";
  // A port taken by another program just before the server started costs one more start.
  std::optional<TurnServer> server;
  for (int start = 0; start < 3 && !(server && server->ready()); ++start) {
    server.reset();
    server.emplace();
  }
  ASSERT_TRUE(server->ready()) << "coturn did not start";
  TurnServer& turn = *server;
  async::Runtime runtime(2);
  auto stack = gst_stack();
  runtime.block_on([&]() -> Task<void> {
    Peer a = make_peer(*stack);
    Configuration relayed = loopback_configuration();
    relayed.bind_addresses = {"::1:0"};
    relayed.ice_servers = {turn.ice_server()};
    Peer b = make_peer(*stack, relayed);
    auto a_voice = must(a.pc->add_track(voice_spec(0x1111)), "a voice");
    must(b.pc->add_track(voice_spec(0x2222)), "b voice");
    co_await negotiate(a, b);
    bool relay = false;
    for (const auto& candidate : b.pc->local_candidates()) relay = relay || candidate.find("typ relay") != std::string::npos;
    EXPECT_TRUE(relay) << "no relay candidate was gathered";
    EXPECT_TRUE(co_await a.events->connected.wait());
    EXPECT_TRUE(co_await b.events->connected.wait());
    auto at_b = co_await b.events->next_track();
    const common::Bytes payload{4, 2};
    bool arrived = false;
    for (std::uint16_t i = 1; i < 1000 && !arrived; ++i) {
      (void)a_voice->write_rtp(rtp_packet(111, i, 0x1111, payload));
      auto packet = co_await async::with_timeout(at_b->read_rtp(), std::chrono::milliseconds(30));
      arrived = packet && *packet && payload_of(**packet) == payload;
    }
    EXPECT_TRUE(arrived);
    must(co_await a.pc->close(), "close a");
    must(co_await b.pc->close(), "close b");
  }());
}

}  // namespace
}  // namespace tirna::platform::webrtc::testing
