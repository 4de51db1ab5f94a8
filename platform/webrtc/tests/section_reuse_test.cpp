// A connection whose tracks come and go, on the real stack and on the fake.

#include "tirna/platform/webrtc/fake_stack.hpp"
#include "tirna/platform/webrtc/gst_stack.hpp"
#include "tirna/platform/webrtc/sdp.hpp"
#include "webrtc_test_support.hpp"

namespace tirna::platform::webrtc::testing {
namespace {

class SectionReuse : public ::testing::TestWithParam<bool> {};

// A connection whose tracks come and go keeps as many sections as it sends tracks at once: a
// track added after one of its kind was removed takes that track's section. The far side sees
// the old track end and the new one appear there, and it is sent on once the far side was told.
TEST_P(SectionReuse, ATrackAddedAfterARemovedOneTakesItsSection) {
  async::Runtime runtime(2);
  auto stack = GetParam() ? gst_stack() : fake_stack();
  runtime.block_on([&]() -> Task<void> {
    Peer a = make_peer(*stack);
    Peer b = make_peer(*stack);
    const auto spec = [](int round) {
      const std::string name = "voice-" + std::to_string(round);
      return LocalTrackSpec{MediaKind::audio, "stream-" + name, name, name, 0x1000u + round, opus()};
    };
    auto sending = must(a.pc->add_track(spec(0)), "first voice");
    must(a.pc->create_data_channel("signal"), "data channel");
    co_await negotiate(a, b);
    auto received = co_await b.events->next_track();
    const common::Bytes first{0};
    EXPECT_TRUE(co_await carries(*sending, *received, 111, first));
    const auto renegotiate = [&]() -> Task<std::size_t> {
      auto offer = must(co_await a.pc->create_offer(), "offer");
      must(co_await a.pc->set_local_description(offer), "local offer");
      must(co_await b.pc->set_remote_description(offer), "remote offer");
      must(co_await b.pc->set_local_description(must(co_await b.pc->create_answer(), "answer")), "local answer");
      must(co_await a.pc->set_remote_description(*b.pc->local_description()), "remote answer");
      co_return sdp::media_sections(offer.sdp).size();
    };
    for (int round = 1; round <= 5; ++round) {
      const common::Bytes payload{static_cast<std::uint8_t>(round)};
      must(a.pc->remove_track(*sending), "remove");
      // Odd rounds tell the far side of the removal before the section is taken again.
      if (round % 2) {
        EXPECT_EQ(co_await renegotiate(), 2u) << "round " << round;
        EXPECT_TRUE(co_await ends(*received)) << "round " << round;
      }
      sending = must(a.pc->add_track(spec(round)), "next voice");
      EXPECT_FALSE(sending->write_rtp(rtp_packet(111, 1, spec(round).ssrc, payload))) << "before the far side knows it";
      EXPECT_EQ(co_await renegotiate(), 2u) << "round " << round << ": one voice section and the data section";
      if (round % 2 == 0) {
        EXPECT_TRUE(co_await ends(*received)) << "round " << round;
      }
      received = co_await b.events->next_track();
      EXPECT_EQ(received->id(), spec(round).track_id);
      EXPECT_EQ(received->stream_id(), spec(round).stream_id);
      EXPECT_TRUE(co_await carries(*sending, *received, 111, payload)) << "round " << round;
    }
    must(co_await a.pc->close(), "close a");
    must(co_await b.pc->close(), "close b");
  }());
}

INSTANTIATE_TEST_SUITE_P(Stacks, SectionReuse, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "GStreamer" : "Fake"; });

}  // namespace
}  // namespace tirna::platform::webrtc::testing
