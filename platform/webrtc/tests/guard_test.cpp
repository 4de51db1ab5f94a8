// What the layer does beyond webrtcbin's own defaults: offered extension ids kept, only the bind
// addresses gathered on and no multicast, and a far side refused unless it proves the announced
// certificate.

#include <fstream>
#include <sstream>

#include "tirna/platform/webrtc/gst_stack.hpp"
#include "tirna/platform/webrtc/sdp.hpp"
#include "webrtc_test_support.hpp"

namespace tirna::platform::webrtc::testing {
namespace {

// Runs pairs of GStreamer-backed peers in one process and checks what they leave out or refuse as
// well as what they do. The first test edits an offer's text before the far side reads it, the
// second searches the kernel's multicast and UDP tables once its coroutine is done, and the third
// edits an answer so that one side expects a certificate the other does not hold. The stack is
// declared outside each coroutine, so it outlives the peers inside.
std::string file_text(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Inserts `lines` after the first media section's mid line.
std::string with_lines_after_first_mid(std::string sdp, const std::string& lines) {
  // Needs an a=mid: line ended by CRLF. The + 2 steps past that CRLF, so `lines` starts on a line
  // of its own and must bring its own final CRLF.
  const auto mid = sdp.find("a=mid:");
  const auto end = sdp.find("\r\n", mid) + 2;
  sdp.insert(end, lines);
  return sdp;
}

TEST(Guards, AnswerKeepsOfferedExtensionIds) {
  async::Runtime runtime(2);
  auto stack = gst_stack();
  // The coroutine reaches its captures through the closure, a temporary that lives until this full
  // expression ends; block_on has to finish the task within it.
  runtime.block_on([&]() -> Task<void> {
    Peer a = make_peer(*stack);
    Peer b = make_peer(*stack);
    must(a.pc->add_track(voice_spec(0x1111)), "a voice");
    must(b.pc->add_track(voice_spec(0x2222)), "b voice");
    auto offer = must(co_await a.pc->create_offer(), "offer");
    const std::string extmaps =
        "a=extmap:11 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
        "a=extmap:5 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n";
    offer.sdp = with_lines_after_first_mid(offer.sdp, extmaps);
    must(co_await b.pc->set_remote_description(offer), "remote offer");
    auto answer = must(co_await b.pc->create_answer(), "answer");
    must(co_await b.pc->set_local_description(answer), "the answer as local description");
    const auto sections = sdp::media_sections(answer.sdp);
    // A throw, because gtest's ASSERT macros use a plain return, which a coroutine does not allow.
    if (sections.empty()) throw std::runtime_error("the answer has no media section");
    EXPECT_EQ(sections[0].extmaps,
              (std::vector<std::string>{"11 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01",
                                        "5 urn:ietf:params:rtp-hdrext:ssrc-audio-level"}));
    EXPECT_NE(answer.sdp.find("a=msid:tirna-voice-stream tirna-voice-track"), std::string::npos);
  }());
}

TEST(Guards, GathersOnTheBindAddressesOnlyAndJoinsNoMulticastGroup) {
  async::Runtime runtime(2);
  auto stack = gst_stack();
  runtime.block_on([&]() -> Task<void> {
    Peer a = make_peer(*stack);
    Peer b = make_peer(*stack);
    must(a.pc->add_track(voice_spec(0x1111)), "a voice");
    co_await negotiate(a, b);
    EXPECT_TRUE(co_await a.events->connected.wait());
    for (auto* peer : {&a, &b}) {
      const auto candidates = peer->pc->local_candidates();
      EXPECT_FALSE(candidates.empty());
      for (const auto& candidate : candidates) EXPECT_NE(candidate.find(" 127.0.0.1 "), std::string::npos) << candidate;
    }
  }());
  // SSDP's group is 239.255.255.250, port 1900; /proc lists the group in host byte order.
  EXPECT_EQ(file_text("/proc/net/igmp").find("FAFFFFEF"), std::string::npos);
  // Ports stand in hex after the address's colon: 1900 is 076C.
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    EXPECT_EQ(file_text(table).find(":076C "), std::string::npos) << table;
  }
}

TEST(Guards, AFarSideWithoutTheAnnouncedCertificateNeverConnects) {
  async::Runtime runtime(2);
  auto stack = gst_stack();
  runtime.block_on([&]() -> Task<void> {
    Peer a = make_peer(*stack);
    Peer b = make_peer(*stack);
    auto a_voice = must(a.pc->add_track(voice_spec(0x1111)), "a voice");
    auto b_voice = must(b.pc->add_track(voice_spec(0x2222)), "b voice");
    auto offer = co_await settle_local(a, must(co_await a.pc->create_offer(), "offer"));
    must(co_await b.pc->set_remote_description(offer), "remote offer");
    auto answer = co_await settle_local(b, must(co_await b.pc->create_answer(), "answer"));
    // A well-formed fingerprint of some other certificate.
    const auto at = answer.sdp.find("a=fingerprint:sha-256 ") + 22;
    // Each hex digit changes and the colons stay, so A0:3F becomes 01:00. b has already settled
    // its own unedited answer; only a's copy differs.
    for (std::size_t i = at; i < answer.sdp.size() && answer.sdp[i] != '\r'; ++i) {
      if (answer.sdp[i] != ':') answer.sdp[i] = answer.sdp[i] == '0' ? '1' : '0';
    }
    must(co_await a.pc->set_remote_description(answer), "forged answer");
    EXPECT_TRUE(co_await a.events->failed.wait());
    EXPECT_FALSE(a.events->connected.is_set());
    const common::Bytes payload{1, 2};
    EXPECT_FALSE(a_voice->write_rtp(rtp_packet(111, 1, 0x1111, payload)).has_value());
    // Whatever b sends never reaches a's tracks.
    EXPECT_TRUE(co_await b.events->connected.wait());
    // The track comes from the answer's description, so a has it although its connection failed.
    auto at_a = co_await a.events->next_track();
    for (std::uint16_t i = 1; i <= 50; ++i) (void)b_voice->write_rtp(rtp_packet(111, i, 0x2222, payload));
    // Closing ends the track, so the read below returns instead of waiting; its first result has
    // to be the end, not a packet.
    must(co_await a.pc->close(), "close");
    EXPECT_EQ(co_await at_a->read_rtp(), std::nullopt);
  }());
}

}  // namespace
}  // namespace tirna::platform::webrtc::testing
