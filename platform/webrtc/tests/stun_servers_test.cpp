// Of the configured STUN servers the connection's ICE agent gets the first that answers; each one
// before it that does not is raised as a candidate error.

#include <netinet/in.h>
#include <poll.h>
#include <stun/stunagent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "tirna/platform/webrtc/gst_stack.hpp"
#include "webrtc_test_support.hpp"

namespace tirna::platform::webrtc::testing {
namespace {

// A UDP socket on 127.0.0.1 that notes the source port of every STUN binding request and, when
// it answers, answers each with the asker's address (libnice's STUN message API).
class StunEndpoint {
 public:
  explicit StunEndpoint(bool answers) : answers_(answers), fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no UDP socket on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~StunEndpoint() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }

  std::uint16_t port() const { return port_; }
  std::string url() const { return "stun:127.0.0.1:" + std::to_string(port_); }
  std::set<std::uint16_t> askers() const {
    std::lock_guard lock(mutex_);
    return askers_;
  }

 private:
  void serve(const std::stop_token& stop) {
    StunAgent agent;
    stun_agent_init(&agent, STUN_ALL_KNOWN_ATTRIBUTES, STUN_COMPATIBILITY_RFC3489, STUN_AGENT_USAGE_IGNORE_CREDENTIALS);
    while (!stop.stop_requested()) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 20) != 1) continue;
      std::uint8_t buffer[STUN_MAX_MESSAGE_SIZE];
      sockaddr_storage from{};
      socklen_t from_length = sizeof from;
      const auto length = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      StunMessage request;
      if (length <= 0 || stun_agent_validate(&agent, &request, buffer, static_cast<size_t>(length), nullptr, nullptr) !=
                             STUN_VALIDATION_SUCCESS ||
          stun_message_get_class(&request) != STUN_REQUEST || stun_message_get_method(&request) != STUN_BINDING) {
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        askers_.insert(ntohs(reinterpret_cast<sockaddr_in&>(from).sin_port));
      }
      if (!answers_) continue;
      std::uint8_t reply[STUN_MAX_MESSAGE_SIZE];
      StunMessage response;
      stun_agent_init_response(&agent, &response, reply, sizeof reply, &request);
      stun_message_append_addr(&response, STUN_ATTRIBUTE_MAPPED_ADDRESS, reinterpret_cast<sockaddr*>(&from), from_length);
      const size_t reply_length = stun_agent_finish_message(&agent, &response, nullptr, 0);
      ::sendto(fd_, reply, reply_length, 0, reinterpret_cast<sockaddr*>(&from), from_length);
    }
  }

  bool answers_;
  int fd_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::set<std::uint16_t> askers_;  // under mutex_
  std::jthread thread_;
};

// Sets an offer as the local description and waits for its gathering.
Task<void> gather(Peer& peer) {
  must(peer.pc->add_track(voice_spec(0x1111)), "voice");
  co_await settle_local(peer, must(co_await peer.pc->create_offer(), "offer"));
}

TEST(StunServers, TheAgentAsksTheFirstThatAnswersAndTheSilentOneBeforeItIsACandidateError) {
  StunEndpoint silent(false);
  StunEndpoint answering(true);
  async::Runtime runtime(2);
  Configuration configuration = loopback_configuration();
  configuration.ice_servers = {{{silent.url()}, "", ""}, {{answering.url()}, "", ""}};
  Peer peer = make_peer(*gst_stack(), configuration);
  runtime.block_on(gather(peer));
  // The probe asked each once from a socket of its own; the agent then asked the answering one.
  EXPECT_EQ(silent.askers().size(), 1u);
  EXPECT_EQ(answering.askers().size(), 2u);
  const std::vector<IceCandidateError> expected{
      {"127.0.0.1", silent.port(), silent.url(), 701, "STUN binding request timed out"}};
  EXPECT_EQ(peer.events->candidate_errors(), expected);
  runtime.block_on([&]() -> Task<void> { must(co_await peer.pc->close(), "close"); }());
}

TEST(StunServers, OnesAfterTheFirstThatAnswersAreNeverAsked) {
  StunEndpoint answering(true);
  StunEndpoint silent(false);
  async::Runtime runtime(2);
  Configuration configuration = loopback_configuration();
  configuration.ice_servers = {{{answering.url(), silent.url()}, "", ""}};
  Peer peer = make_peer(*gst_stack(), configuration);
  runtime.block_on(gather(peer));
  EXPECT_EQ(answering.askers().size(), 2u);
  EXPECT_TRUE(silent.askers().empty());
  EXPECT_TRUE(peer.events->candidate_errors().empty());
  runtime.block_on([&]() -> Task<void> { must(co_await peer.pc->close(), "close"); }());
}

}  // namespace
}  // namespace tirna::platform::webrtc::testing
