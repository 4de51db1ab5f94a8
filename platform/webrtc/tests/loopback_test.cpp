// Two connections of the layer in one process over loopback.

#include <filesystem>
#include <fstream>

#include <boost/asio/this_coro.hpp>

#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/webrtc/gst_stack.hpp"
#include "tirna/platform/webrtc/sdp.hpp"
#include "webrtc_test_support.hpp"

namespace tirna::platform::webrtc::testing {
namespace {

Task<std::string> next_text(DataChannel& channel) {
  auto message = co_await async::with_timeout(channel.receive(), kLimit);
  if (!message || !*message || !std::holds_alternative<std::string>(**message)) co_return "";
  co_return std::get<std::string>(**message);
}

// Threads of this process named `name`.
int threads_named(std::string_view name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string text;
    std::getline(comm, text);
    count += text == name ? 1 : 0;
  }
  return count;
}

TEST(Loopback, OpusBothWaysMessagesBothWaysRemoteRenegotiationAndClose) {
  async::Runtime runtime(2);
  auto stack = gst_stack();
  runtime.block_on([&]() -> Task<void> {
    Peer a = make_peer(*stack);
    Peer b = make_peer(*stack);
    auto a_voice = must(a.pc->add_track(voice_spec(0x1111)), "a voice");
    auto b_voice = must(b.pc->add_track(voice_spec(0x2222)), "b voice");
    auto a_signal = must(a.pc->create_data_channel("signal"), "data channel");
    co_await negotiate(a, b);
    EXPECT_TRUE(co_await a.events->connected.wait());
    EXPECT_TRUE(co_await b.events->connected.wait());

    auto at_b = co_await b.events->next_track();
    auto at_a = co_await a.events->next_track();
    EXPECT_EQ(at_b->id(), "tirna-voice-track");
    EXPECT_EQ(at_b->stream_id(), "tirna-voice-stream");
    EXPECT_EQ(at_b->kind(), MediaKind::audio);
    const common::Bytes from_a{1, 2, 3, 4}, from_b{5, 6, 7}, from_camera{9, 9, 9};
    EXPECT_TRUE(co_await carries(*a_voice, *at_b, 111, from_a));
    EXPECT_TRUE(co_await carries(*b_voice, *at_a, 111, from_b));

    auto b_signal = co_await b.events->next_channel();
    EXPECT_EQ(b_signal->label(), "signal");
    must(co_await a_signal->send_text("from a"), "send a");
    EXPECT_EQ(co_await next_text(*b_signal), "from a");
    must(co_await b_signal->send_text("from b"), "send b");
    EXPECT_EQ(co_await next_text(*a_signal), "from b");

    // The answering side offers again with a camera track; the first side answers.
    LocalTrackSpec camera{MediaKind::video, "b-stream", "b-camera", "b-camera", 0x3333, vp8()};
    auto b_camera = must(b.pc->add_track(camera), "b camera");
    auto offer = must(co_await b.pc->create_offer(), "renegotiation offer");
    must(co_await b.pc->set_local_description(offer), "renegotiation local");
    must(co_await a.pc->set_remote_description(offer), "renegotiation remote");
    auto answer = must(co_await a.pc->create_answer(), "renegotiation answer");
    must(co_await a.pc->set_local_description(answer), "renegotiation answer local");
    must(co_await b.pc->set_remote_description(answer), "renegotiation answer remote");
    auto camera_at_a = co_await a.events->next_track();
    EXPECT_EQ(camera_at_a->id(), "b-camera");
    EXPECT_EQ(camera_at_a->kind(), MediaKind::video);
    EXPECT_TRUE(co_await carries(*b_camera, *camera_at_a, 96, from_camera));

    must(co_await a.pc->close(), "close a");
    EXPECT_TRUE(a.events->closed.is_set());
    EXPECT_FALSE(a_voice->write_rtp(rtp_packet(111, 1, 0x1111, from_a)).has_value());
    EXPECT_TRUE(co_await ends(*at_a));  // with the connection
    must(co_await b.pc->close(), "close b");
    must(co_await b.pc->close(), "close b twice");
  }());
}

// The section of `sdp` whose media is `media`, as text.
std::string section_text(const std::string& sdp, const std::string& media) {
  const auto start = sdp.find("m=" + media);
  if (start == std::string::npos) return "";
  return sdp.substr(start, sdp.find("m=", start + 2) - start);
}

// The receiving side asks for a key frame and the sending side's track hears of it; video offers
// and answers negative acknowledgements with a retransmission stream, voice does not.
TEST(Loopback, AKeyFrameRequestReachesTheSenderAndVideoRetransmits) {
  async::Runtime runtime(2);
  auto stack = gst_stack();
  runtime.block_on([&]() -> Task<void> {
    Peer a = make_peer(*stack);
    Peer b = make_peer(*stack);
    LocalTrackSpec camera{MediaKind::video, "a-stream", "a-camera", "a-camera", 0x3333, vp8()};
    auto a_camera = must(a.pc->add_track(camera), "a camera");
    must(b.pc->add_track(voice_spec(0x2222)), "b voice");
    auto offer = co_await settle_local(a, must(co_await a.pc->create_offer(), "offer"));
    must(co_await b.pc->set_remote_description(offer), "remote offer");
    auto answer = co_await settle_local(b, must(co_await b.pc->create_answer(), "answer"));
    must(co_await a.pc->set_remote_description(answer), "remote answer");
    const std::vector<std::string> descriptions{offer.sdp, answer.sdp};
    for (const auto& description : descriptions) {
      const std::string video = section_text(description, "video");
      EXPECT_NE(video.find("a=rtcp-fb:96 nack\r\n"), std::string::npos) << video;
      EXPECT_NE(video.find("a=rtcp-fb:96 nack pli"), std::string::npos) << video;
      EXPECT_EQ(section_text(description, "audio").find("rtx/"), std::string::npos);
    }
    EXPECT_NE(section_text(offer.sdp, "video").find(" rtx/90000"), std::string::npos);

    auto at_b = co_await b.events->next_track();
    EXPECT_FALSE(at_b->request_key_frame()) << "nothing of the track has arrived yet";
    const common::Bytes picture{0x10, 0, 0, 0};
    EXPECT_TRUE(co_await carries(*a_camera, *at_b, 96, picture));
    Flag requested;
    a_camera->on_key_frame_request([&] { requested.raise(); });
    must(at_b->request_key_frame(), "key-frame request");
    EXPECT_TRUE(co_await requested.wait());
    must(co_await a.pc->close(), "close a");
    must(co_await b.pc->close(), "close b");
    EXPECT_FALSE(at_b->request_key_frame()) << "the track has ended";
  }());
}

// LeakSanitizer's tracer crashes on a thread that ends while it stops them all at the program's
// end: a connection dropped while it closes takes its close thread with it. Here the close waits
// (up to its bound) for a far side that is gone to confirm the channel's end, so it is still
// under way when the connection goes.
TEST(Loopback, AConnectionDroppedWhileClosingLeavesNoCloseThread) {
  async::Runtime runtime(2);
  auto stack = gst_stack();
  runtime.block_on([&]() -> Task<void> {
    const auto executor = co_await boost::asio::this_coro::executor;
    Peer a = make_peer(*stack);
    Peer b = make_peer(*stack);
    must(a.pc->add_track(voice_spec(0x1111)), "a voice");
    auto a_signal = must(a.pc->create_data_channel("signal"), "data channel");
    co_await negotiate(a, b);
    auto b_signal = co_await b.events->next_channel();
    b.pc.reset();  // gone without a word
    // The closing task never touches the connection again once its close has finished.
    async::spawn(executor, [](PeerConnection* pc) -> Task<void> { (void)co_await pc->close(); }(a.pc.get()));
    while (threads_named("tirna-pc-close") == 0) co_await async::sleep(1ms);
    a.pc.reset();
    EXPECT_EQ(threads_named("tirna-pc-close"), 0);
  }());
}

}  // namespace
}  // namespace tirna::platform::webrtc::testing
