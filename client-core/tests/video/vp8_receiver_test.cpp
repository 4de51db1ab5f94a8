/*
 * Sends encoded pattern pictures through a Vp8Receiver and checks what reaches the VideoMap and
 * when a key frame is asked for. A Sender turns pictures into RTP packets, sealed when it was
 * given CallKeys, and a Fixture feeds them to the receiver one by one and gathers the requests
 * that come back. The two run on separate clocks, so encoding a picture does not move the
 * receiver's time. Order matters within one Sender, since later pictures are coded against earlier
 * ones.
 */
#include "tirna/core/video/vp8_receiver.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tirna/core/video/camera_encoder.hpp"
#include "tirna/core/video/color_convert.hpp"
#include "tirna/core/video/test_pattern.hpp"
#include "video_test_support.hpp"

namespace tirna::core::video {
namespace {

using common::Bytes;
using std::chrono::milliseconds;
using testing::ManualClock;

const common::Uuid kSender = *common::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
const common::Uuid kOtherMember = *common::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c9");
// The sender's leaf is 4; leaf 9 is another member's.
const CallMembers kMembers{.own_leaf = 4, .leaf_users = {{4, kSender}, {9, kOtherMember}}};

// Encodes pattern pictures and puts them on RTP the way a sending client does.
class Sender {
 public:
  Sender(bool screen, std::shared_ptr<CallKeys> keys) : encoder_(screen, std::move(keys), clock_.clock()) {}
  std::vector<Bytes> packets_for(std::uint64_t i) {
    // Steps of 66 ms give the encoder about 15 pictures a second.
    clock_.advance(milliseconds(66));
    std::vector<Bytes> packets;
    for (const auto& frame : encoder_.encode(camera_test_frame(i))) {
      for (auto& p : packetizer_.packetize(frame.bytes, frame.duration)) packets.push_back(std::move(p));
    }
    return packets;
  }
  // Packets carrying `frame` as it is, for hostile and hand-made frames.
  std::vector<Bytes> raw(const Bytes& frame) { return packetizer_.packetize(frame, milliseconds(66)); }

 private:
  // Must stay declared before encoder_: members are built in this order, and the encoder's clock
  // reads this object through a captured pointer.
  ManualClock clock_;
  CameraEncoder encoder_;
  // The tests expect 0x5151 again in the picture loss indication, so the two values must change
  // together.
  Vp8Packetizer packetizer_{96, 0x5151, 1, 0};
};

struct Fixture {
  // Comes first because the map's initializer already takes a clock from it, and the constructor
  // then hands both to the receiver.
  ManualClock clock;
  std::shared_ptr<VideoMap> map = std::make_shared<VideoMap>(clock.clock());
  std::unique_ptr<Vp8Receiver> receiver;
  std::vector<Bytes> requests;

  Fixture(std::shared_ptr<CallKeys> keys, std::optional<VideoSourceKind> kind) {
    auto created = Vp8Receiver::create({kSender, kind, std::move(keys), map}, clock.clock());
    EXPECT_TRUE(created);
    receiver = std::move(*created);
  }
  void feed(const std::vector<Bytes>& packets) {
    for (const auto& packet : packets) {
      if (auto request = receiver->on_packet(packet)) requests.push_back(*request);
    }
  }
};

// Peak signal-to-noise ratio in dB over the colour bytes of two RGBA pictures of the same size.
// Every fourth byte is alpha and is left out, as equal alpha would thin the error. A difference of
// 5 in each colour byte gives a mean square of 25 and about 34.2 dB, just under the floor of 35;
// equal pictures give 99 instead of a division by zero.
double psnr(const Bytes& a, const Bytes& b) {
  double squared = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a[i]) - double(b[i]);
    squared += d * d;
    ++count;
  }
  const double mse = squared / double(count);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(Vp8Receiver, TheSealedTestPatternArrivesAsThePatternItself) {
  const Bytes key(32, 0x17);
  // Each side builds its own CallKeys from the same values, so opening a frame does not lean on an
  // object shared with the sender.
  auto sending_keys = std::make_shared<CallKeys>(3, key, kMembers);
  auto receiving_keys = std::make_shared<CallKeys>(3, key, kMembers);
  Sender sender(false, sending_keys);
  Fixture receiver(receiving_keys, VideoSourceKind::Screen);  // the frames' own tag wins
  double worst = 99;
  for (std::uint64_t i = 0; i < 30; ++i) {
    receiver.feed(sender.packets_for(i));
    const auto tiles = receiver.map->snapshot();
    ASSERT_EQ(tiles.size(), 1u) << "picture " << i;
    EXPECT_EQ(tiles[0].kind, VideoSourceKind::Camera);
    // The counter is one ahead of the loop index, so a picture that was dropped or shown twice
    // would be noticed here.
    EXPECT_EQ(tiles[0].counter, i + 1);
    ASSERT_EQ(tiles[0].width, 320u);
    ASSERT_EQ(tiles[0].height, 240u);
    worst = std::min(worst, psnr(*tiles[0].picture, i420_to_rgba(camera_test_frame(i))));
  }
  RecordProperty("worst_psnr_db", std::to_string(worst));
  EXPECT_GE(worst, 35.0);
  // At most the one request while the first key frame's packets were still arriving.
  EXPECT_LE(receiver.requests.size(), 1u);
  EXPECT_FALSE(receiver.receiver->need_key_frame());

  // The receiver's clock has not moved in this test, so the tile disappears because of finish and
  // not because of its age.
  receiver.receiver->finish();
  EXPECT_TRUE(receiver.map->snapshot().empty());
}

TEST(Vp8Receiver, InterFramesWaitForAKeyFrameWhileLossRequestsGoOutOnceASecond) {
  Sender sender(false, nullptr);
  // Picture 0 has to pass through the encoder first: it becomes the key frame, which leaves
  // pictures 1 to 3 as inter frames that the receiver cannot start from.
  const auto key_frame = sender.packets_for(0);
  Fixture receiver(nullptr, VideoSourceKind::Camera);
  receiver.feed(sender.packets_for(1));  // an inter frame first
  ASSERT_EQ(receiver.requests.size(), 1u);
  EXPECT_EQ(receiver.requests[0], picture_loss_indication(0, 0x5151));
  EXPECT_TRUE(receiver.map->snapshot().empty());

  // Brings the time since the first request to 999 ms, where another inter frame must not cause a
  // second one; the next millisecond completes the second and lets it out.
  receiver.clock.advance(milliseconds(999));
  receiver.feed(sender.packets_for(2));
  EXPECT_EQ(receiver.requests.size(), 1u);
  receiver.clock.advance(milliseconds(1));
  receiver.feed(sender.packets_for(3));
  EXPECT_EQ(receiver.requests.size(), 2u);
  EXPECT_TRUE(receiver.map->snapshot().empty());
  EXPECT_TRUE(receiver.receiver->need_key_frame());
}

TEST(Vp8Receiver, AProtectedTrackDropsShortUnsealedForeignAndOtherMembersFrames) {
  const Bytes key(32, 0x01);
  auto keys = std::make_shared<CallKeys>(1, key, kMembers);
  Fixture receiver(keys, std::nullopt);
  Sender plain(false, nullptr);
  Sender foreign(false, std::make_shared<CallKeys>(1, Bytes(32, 0x02), kMembers));
  // Another member of the call, with the right key, sealing under its own leaf.
  Sender other_member(false, std::make_shared<CallKeys>(1, key, CallMembers{.own_leaf = 9, .leaf_users = kMembers.leaf_users}));
  Bytes twenty(20, 0);
  twenty[0] = 2;
  Bytes wrong_first(64, 0);
  wrong_first[0] = 3;
  receiver.feed(plain.raw(twenty));
  receiver.feed(plain.raw(wrong_first));
  receiver.feed(plain.packets_for(0));    // an unsealed key frame
  receiver.feed(foreign.packets_for(0));  // well formed, sealed under another key
  // One check covers all four feeds, since any accepted frame would have left a tile in the map.
  EXPECT_TRUE(receiver.map->snapshot().empty());
  EXPECT_TRUE(receiver.receiver->need_key_frame());

  // The right key, but another member's sender id on this sender's track.
  Fixture posed(keys, std::nullopt);
  // Leaf 9 belongs to kOtherMember while the track is kSender's, so the matching key alone is not
  // enough. The new Fixture starts without any state from the frames above.
  posed.feed(other_member.packets_for(0));
  EXPECT_TRUE(posed.map->snapshot().empty());
}

TEST(Vp8Receiver, AnUnprotectedTrackWithoutAKindIsAScreenAndUndecodableFramesAskForAKeyFrame) {
  Sender sender(false, nullptr);
  Fixture receiver(nullptr, std::nullopt);
  receiver.feed(sender.packets_for(0));
  const auto tiles = receiver.map->snapshot();
  ASSERT_EQ(tiles.size(), 1u);
  // The Sender is a camera, but its unsealed frames carry no tag to say so, and the receiver was
  // given no kind either, so the result is Screen. In the sealed test the tag overrides the given
  // kind.
  EXPECT_EQ(tiles[0].kind, VideoSourceKind::Screen);
  EXPECT_FALSE(receiver.receiver->need_key_frame());

  // A "key frame" of garbage fails to decode and puts the track back to waiting.
  receiver.feed(sender.raw(Bytes(50, 0x10)));
  // VP8 marks a key frame by a clear lowest bit in the first byte, and 0x10 has it clear.
  EXPECT_TRUE(receiver.receiver->need_key_frame());
  receiver.receiver->finish();
  EXPECT_TRUE(receiver.map->snapshot().empty());
}

}  // namespace
}  // namespace tirna::core::video
