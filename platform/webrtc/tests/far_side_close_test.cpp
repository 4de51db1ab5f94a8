// A renegotiation that meets the far side's close at any point. The answering side has a track
// after the data section (as a media server's forwards are) and offers one more while the far
// side closes its connection, and with it the data channel; from round to round the close starts
// a little later, from well before the offer to after it. Every offer succeeds with the earlier
// sections in their places, the data section among them.

#include <boost/asio/this_coro.hpp>

#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/webrtc/gst_stack.hpp"
#include "tirna/platform/webrtc/sdp.hpp"
#include "webrtc_test_support.hpp"

namespace tirna::platform::webrtc::testing {
namespace {

constexpr int kRounds = 100;
// The close starts this long before the offer in the first round and moves by kStep each round.
constexpr auto kFirstLead = 2500us;
constexpr auto kStep = 50us;

std::vector<std::string> mids_of(const std::string& sdp) {
  std::vector<std::string> mids;
  for (const auto& section : sdp::media_sections(sdp)) mids.push_back(section.mid);
  return mids;
}

LocalTrackSpec forward_spec(std::uint32_t ssrc) {
  return {MediaKind::audio, "forward-stream", "forward-" + std::to_string(ssrc), "forward", ssrc, opus()};
}

// `offerer` offers, `answerer` answers; both descriptions applied.
Task<void> renegotiate(Peer& offerer, Peer& answerer) {
  auto offer = must(co_await offerer.pc->create_offer(), "renegotiation offer");
  must(co_await offerer.pc->set_local_description(offer), "renegotiation offer local");
  must(co_await answerer.pc->set_remote_description(offer), "renegotiation offer remote");
  auto answer = must(co_await answerer.pc->create_answer(), "renegotiation answer");
  must(co_await answerer.pc->set_local_description(answer), "renegotiation answer local");
  must(co_await offerer.pc->set_remote_description(answer), "renegotiation answer remote");
}

Task<void> close_after(std::shared_ptr<PeerConnection> pc, async::Duration delay) {
  if (delay > delay.zero()) co_await async::sleep(delay);
  (void)co_await pc->close();
}

TEST(FarSideClose, AtAnyPointOfARenegotiationTheOfferKeepsEverySection) {
  async::Runtime runtime(2);
  auto stack = gst_stack();
  runtime.block_on([&]() -> Task<void> {
    const auto executor = co_await boost::asio::this_coro::executor;
    for (int round = 0; round < kRounds; ++round) {
      const std::string at = "round " + std::to_string(round);
      Peer a = make_peer(*stack);
      Peer b = make_peer(*stack);
      must(a.pc->add_track(voice_spec(0x1111)), "a voice");
      auto a_signal = must(a.pc->create_data_channel("signal"), "data channel");
      co_await negotiate(a, b);
      auto b_signal = co_await b.events->next_channel();
      must(b.pc->add_track(forward_spec(0x2000)), "first forward");
      co_await renegotiate(b, a);
      const auto before = mids_of(b.pc->local_description().value().sdp);

      must(b.pc->add_track(forward_spec(0x2001)), "second forward");
      const auto lead = kFirstLead - round * kStep;
      if (lead >= lead.zero()) {
        async::spawn(executor, close_after(a.pc, async::Duration::zero()));
        co_await async::sleep(lead);
      } else {
        async::spawn(executor, close_after(a.pc, -lead));
      }
      auto offer = co_await b.pc->create_offer();
      EXPECT_TRUE(offer) << at << ": " << (offer ? "" : offer.error().text());
      if (offer) {
        const auto after = mids_of(offer->sdp);
        EXPECT_EQ(after.size(), before.size() + 1) << at;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << at << "\n" << offer->sdp;
        EXPECT_TRUE(co_await b.pc->set_local_description(*offer)) << at;
      }
      must(co_await a.pc->close(), "close a");
      auto ended = co_await async::with_timeout(b_signal->receive(), kLimit);
      EXPECT_TRUE(ended && !*ended) << at << ": b's channel ends with a's close";
      must(co_await b.pc->close(), "close b");
    }
  }());
}

}  // namespace
}  // namespace tirna::platform::webrtc::testing
