// The media-server session: its offer, its answers to the media server's offers, leaving, and
// the description texts it reads.

#include <nlohmann/json.hpp>
#include <regex>

#include "calls_test_support.hpp"
#include "tirna/core/calls/mesh.hpp"
#include "tirna/core/calls/sfu_session.hpp"
#include "tirna/core/video/sdp_video_map.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/time.hpp"
#include "tirna/platform/webrtc/fake_stack.hpp"
#include "tirna/platform/webrtc/sdp.hpp"

namespace tirna::core::testing::calls_tests {
namespace {

using namespace std::chrono_literals;
using platform::async::Task;
namespace webrtc = platform::webrtc;

// Each test drives coroutines from plain test code: it connects a session over a loopback network,
// then runs one task after another to its end.
class SfuSessionTest : public ::testing::Test {
 protected:
  // Some tests compare error texts with catalogue messages, so the language is fixed first; a
  // fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
  template <class T>
  T run(Task<T> task) {
    // Blocks the test thread until the task has finished, so the steps of a test happen in the
    // order they are written.
    return runtime_.block_on(std::move(task));
  }
  calls::SfuSession connect(calls::CallNetwork network) {
    auto session = run(calls::SfuSession::connect(std::nullopt, std::string("localhost"), std::nullopt, network));
    // Throws because ASSERT macros need a function returning void; the exception still fails the
    // test and carries the error text.
    if (!session) throw std::runtime_error(session.error().text());
    return std::move(*session);
  }
  platform::async::Runtime runtime_{2};
};

// Collects the non-overlapping matches in text order, ignoring case but returning the text as it
// was written. The patterns below use [^\r]* to stop at the end of an SDP line.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex expression(pattern, std::regex::icase);
  // The iterator keeps a pointer to the expression, so that must be a named object which outlives
  // the loop; a default-constructed iterator marks the end.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
    found.push_back(it->str());
  }
  return found;
}

TEST_F(SfuSessionTest, TheOfferHoldsOneStreamThreeTracksAndTwoCodecs) {
  auto session = connect(loopback_network());
  auto offer = run(calls::create_offer(session));
  ASSERT_TRUE(offer) << offer.error().text();
  // Compared as an ordered list: voice, camera and screen must appear in this order, all under one
  // stream id.
  EXPECT_EQ(matches(*offer, "a=msid:[^\r]*"),
            (std::vector<std::string>{"a=msid:tirna-voice-stream tirna-voice-track",
                                      "a=msid:tirna-voice-stream tirna-camera-track",
                                      "a=msid:tirna-voice-stream tirna-screen-track"}));
  // Video asks for lost packets again, on a retransmission stream of its own (RFC 4588).
  EXPECT_EQ(matches(*offer, "a=rtpmap:[^\r]*"),
            (std::vector<std::string>{"a=rtpmap:111 OPUS/48000/2", "a=rtpmap:96 VP8/90000", "a=rtpmap:97 rtx/90000",
                                      "a=rtpmap:96 VP8/90000", "a=rtpmap:97 rtx/90000"}));
  // apt ties retransmission payload type 97 to the VP8 type 96; it shows up twice, once for camera
  // and once for screen.
  EXPECT_EQ(matches(*offer, "a=fmtp:97 [^\r]*"), (std::vector<std::string>{"a=fmtp:97 apt=96", "a=fmtp:97 apt=96"}));
  // at(0) throws when nothing matched, so a missing line fails the test instead of reading past
  // the end.
  EXPECT_EQ(matches(*offer, "a=fmtp:111 [^\r]*").at(0), "a=fmtp:111 minptime=10;useinbandfec=1");
  EXPECT_EQ(matches(*offer, "a=rtcp-fb:111 [^\r]*"), (std::vector<std::string>{"a=rtcp-fb:111 nack", "a=rtcp-fb:111 transport-cc"}));
  // Each video section: negative acknowledgements, picture-loss indications, transport-wide
  // congestion control (webrtcbin adds full-intra requests of its own).
  for (const auto* line : {"a=rtcp-fb:96 nack\r", "a=rtcp-fb:96 nack pli\r", "a=rtcp-fb:96 transport-cc\r"}) {
    // The closing \r in each pattern matters: without it "nack" would also match the "nack pli"
    // lines and count 4 instead of 2.
    EXPECT_EQ(matches(*offer, line).size(), 2u) << line;
  }
  std::vector<std::string> kinds;
  for (const auto& [mid, kind] : video::video_sources_from_sdp(*offer)) kinds.push_back(kind);
  // Sorted so that the check depends neither on the media ids nor on the order in which the map
  // yields them.
  std::ranges::sort(kinds);
  EXPECT_EQ(kinds, (std::vector<std::string>{"camera", "screen"}));
  for (const auto& candidate : webrtc::sdp::candidates(*offer)) EXPECT_NE(candidate.find(" 127.0.0.1 "), std::string::npos);
  EXPECT_EQ(session.voice_pt, 111);
  // Camera and screen share payload type 96, as the two identical rtpmap lines above show, so the
  // payload type alone can't tell them apart.
  EXPECT_EQ(session.camera_pt, 96);
  EXPECT_EQ(session.screen_pt, 96);
  EXPECT_NE(session.voice_ssrc, session.camera_ssrc);
  EXPECT_TRUE(run(session.pc->close()));
}

TEST_F(SfuSessionTest, SendersWithoutCodecsAndGatheringThatNeverCompletes) {
  calls::CallNetwork network = loopback_network();
  // This stack never finishes gathering, and its senders report no codecs; the two halves of the
  // test take one of these each.
  network.stack = webrtc::fake_stack({.gathers = false, .sender_codecs = false});
  auto session = connect(network);
  // The session keeps the same payload types as in the normal offer even though the senders name
  // none.
  EXPECT_EQ(session.voice_pt, 111);
  EXPECT_EQ(session.camera_pt, 96);
  EXPECT_EQ(session.screen_pt, 96);
  // The short limit stands in for the default wait, which would otherwise hold up the test as
  // gathering never ends.
  auto offer = run(calls::create_offer(session, 50ms));
  ASSERT_FALSE(offer) << "an offer without candidates";
  EXPECT_EQ(offer.error().text(), message("core-create-offer-2"));

  // A mesh link on the same stack is stricter than the session: without a codec from the sender it
  // is refused outright.
  auto link = run(calls::new_peer_connection(std::nullopt, network, std::chrono::steady_clock::now()));
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().text(), "sender has no negotiated codec");
}

// The media server's end of a session on the in-memory stack.
struct FakeServer {
  // Waits for the session's next text message. Needs signal to be set first, so it can't be used
  // before the data channel has arrived.
  Task<std::string> next_message() {
    auto message = co_await platform::async::with_timeout(signal->receive(), 30s);
    // Two layers are checked: the outer one is empty when 30 s pass, the inner one when the
    // channel yields no message.
    if (!message || !*message) throw std::runtime_error("the session sent nothing");
    // std::get throws if the message is binary, so a reply of the wrong kind fails the test too.
    co_return std::get<std::string>(**message);
  }
  std::shared_ptr<webrtc::PeerConnection> pc;
  // Null until the session's data channel reaches the server, after the first offer and answer.
  std::shared_ptr<webrtc::DataChannel> signal;
};

class ServerEvents final : public webrtc::PeerEvents {
 public:
  // Passes the channel from the stack's callback to the test body, which waits on the receiving
  // half, channels.second.
  void on_data_channel(std::shared_ptr<webrtc::DataChannel> channel) override { channels.first.send(std::move(channel)); }
  std::pair<platform::async::Sender<std::shared_ptr<webrtc::DataChannel>>,
            platform::async::Receiver<std::shared_ptr<webrtc::DataChannel>>>
      channels = platform::async::make_channel<std::shared_ptr<webrtc::DataChannel>>();
};

TEST_F(SfuSessionTest, RenegotiationAnswersOffersIgnoresTheRestAndLeaveSaysSo) {
  calls::CallNetwork network = loopback_network();
  network.stack = webrtc::fake_stack();
  auto session = connect(network);
  auto events = std::make_shared<ServerEvents>();
  // Both ends come from the same stack object, which is what lets them meet in memory.
  FakeServer server{*network.stack->create_peer_connection({}, events), nullptr};
  auto offer = run(calls::create_offer(session));
  ASSERT_TRUE(offer) << offer.error().text();
  // The handshake order is fixed: the server takes the offer, makes its answer, sets it as its own
  // description, and only then does the session apply it.
  ASSERT_TRUE(run(server.pc->set_remote_description(webrtc::SessionDescription{webrtc::SdpType::offer, *offer})));
  auto answer = run(server.pc->create_answer());
  ASSERT_TRUE(answer);
  ASSERT_TRUE(run(server.pc->set_local_description(*answer)));
  ASSERT_TRUE(run(session.apply_answer(answer->sdp)));
  server.signal = *run(events->channels.second.receive());

  RecordedDiagnostics recorded;
  // None of these may be answered. A reply to any of them would be read below in place of the
  // reply to the real offer.
  for (const std::string ignored : {"not json", R"({"type":"answer","sdp":"x"})", R"([1,2])", R"({"type":"offer"})"}) {
    ASSERT_TRUE(run(server.signal->send_text(ignored)));
  }
  // A real offer of the server: answered with {"sdp", "type"} in this key order.
  auto server_offer = run(server.pc->create_offer());
  ASSERT_TRUE(server_offer);
  // The server has to hold its own offer as local description before an answer to it can come
  // back.
  ASSERT_TRUE(run(server.pc->set_local_description(*server_offer)));
  const nlohmann::json wrapped{{"type", "offer"}, {"sdp", server_offer->sdp}};
  ASSERT_TRUE(run(server.signal->send_text(wrapped.dump())));
  const std::string reply = run(server.next_message());
  // Read after the reply has arrived, because the four messages sent before the real offer must
  // have been handled by then for the count to hold.
  const std::string lines = recorded.text();
  EXPECT_TRUE(reply.starts_with(R"({"sdp":")")) << reply;
  // Checking the raw start and end pins the key order, which parsing the JSON would hide.
  EXPECT_TRUE(reply.ends_with(R"(","type":"answer"})")) << reply;
  // Only the offer without "sdp" failed, and said so.
  std::size_t failures = 0;
  for (auto at = lines.find("[sfu] перенастройка не удалась: "); at != std::string::npos;
       at = lines.find("[sfu] перенастройка не удалась: ", at + 1)) {
    ++failures;
  }
  EXPECT_EQ(failures, 1u) << lines;

  run(session.leave());
  // The leave message must go out before the connection closes, or the server would wait here in
  // vain.
  EXPECT_EQ(run(server.next_message()), R"({"type":"leave"})");
  run(session.leave());  // the channel is closed now: the connection still closes, nothing fails
}

TEST(SessionDescriptionText, JsonOrBareSdp) {
  using webrtc::SdpType;
  struct Case {
    std::string text;
    std::optional<webrtc::SessionDescription> parsed;
  };
  // Text that isn't a JSON object counts as bare SDP, even when empty. JSON may have spaces around
  // it and extra keys, but needs a known type and a string sdp, with nothing after the closing
  // brace. An empty sdp string is accepted, as the rollback row shows.
  const Case cases[] = {
      {"v=0\r\n", webrtc::SessionDescription{SdpType::answer, "v=0\r\n"}},
      {"", webrtc::SessionDescription{SdpType::answer, ""}},
      {R"(  {"type":"offer","sdp":"v=0","extra":1} )", webrtc::SessionDescription{SdpType::offer, "v=0"}},
      {R"({"type":"pranswer","sdp":"x"})", webrtc::SessionDescription{SdpType::pranswer, "x"}},
      {R"({"type":"answer"})", std::nullopt},
      {R"({"sdp":"v=0"})", std::nullopt},
      {R"({"type":"bogus","sdp":"v=0"})", std::nullopt},
      {R"({"type":"Unspecified","sdp":"v=0"})", std::nullopt},
      {R"({"type":"rollback","sdp":""})", webrtc::SessionDescription{SdpType::rollback, ""}},
      {R"({"type":"offer","sdp":"v=0"} trailing)", std::nullopt},
      {R"({"type":"offer","sdp":7})", std::nullopt},
  };
  for (const auto& c : cases) {
    // The type passed in applies to bare SDP only: "v=0" alone becomes an answer, while the JSON
    // rows keep their own type and one without a type is refused.
    auto parsed = calls::parse_session_description(c.text, SdpType::answer);
    // A refusal is reduced to nullopt, so the table checks that parsing failed and not with which
    // text.
    EXPECT_EQ(parsed ? std::optional(*parsed) : std::nullopt, c.parsed) << c.text;
  }
}

}  // namespace
}  // namespace tirna::core::testing::calls_tests
