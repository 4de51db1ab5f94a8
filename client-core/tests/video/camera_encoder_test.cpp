/*
 * Tests the encoder that turns pictures into VP8 frames, sealed when it is given call keys, and
 * the loop that runs it on a thread. The encoder tests drive a manual clock, so pauses and frame
 * durations follow from the steps given and not from real time. Where key frames are expected by
 * count, a QualityScope sets the starting quality, because the frame rate decides when a periodic
 * key frame is due. The loop test uses real threads and ends the loop from either side.
 */
#include "tirna/core/video/camera_encoder.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core_test_support.hpp"
#include "tirna/core/video/test_pattern.hpp"
#include "video_test_support.hpp"

namespace tirna::core::video {
namespace {

using std::chrono::milliseconds;
using testing::ManualClock;
using testing::QualityScope;
using voice::MediaQuality;

const common::Uuid kUser = *common::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");

// An unsealed VP8 frame is a key frame when bit 0 of its first byte is clear.
bool is_key(const EncodedVideoFrame& frame) { return !frame.bytes.empty() && (frame.bytes[0] & 1) == 0; }

// One picture of the table: the clock moves by `after`, the quality is set if one is given, and
// then the picture is encoded and checked.
struct Step {
  const char* what;
  milliseconds after;  // since the previous picture
  std::optional<MediaQuality> quality;
  bool key;
  milliseconds duration;
};

TEST(CameraEncoder, KeyFramesComeFirstAfterAPauseOnAQualityChangeAndEveryTwoSecondsOfFrames) {
  QualityScope medium(MediaQuality::Medium);
  ManualClock clock;
  CameraEncoder encoder(false, nullptr, clock.clock());
  // The first picture has no gap to measure and is expected to last 66 ms, one frame at 15 fps
  // (1000 / 15, rounded down). Later durations are the gap since the previous picture, capped at
  // 500 ms, so pauses of 2 s and 3 s both give 500. A pause must exceed 2 s to bring a key frame.
  std::vector<Step> steps{
      {"first", milliseconds(0), std::nullopt, true, milliseconds(66)},
      {"next", milliseconds(66), std::nullopt, false, milliseconds(66)},
      {"a pause of exactly 2 s", milliseconds(2000), std::nullopt, false, milliseconds(500)},
      {"a pause of 3 s", milliseconds(3000), std::nullopt, true, milliseconds(500)},
      {"after the pause", milliseconds(70), std::nullopt, false, milliseconds(70)},
      {"quality changed", milliseconds(70), MediaQuality::High, true, milliseconds(70)},
      {"at high quality", milliseconds(41), std::nullopt, false, milliseconds(41)},
  };
  // At high quality (24 fps) the 48th frame after a key frame is forced to be one.
  for (int i = 0; i < 46; ++i) steps.push_back({"inter", milliseconds(41), std::nullopt, false, milliseconds(41)});
  // The key frame at the quality change is followed by one "at high quality" and 46 "inter"
  // frames, 47 in all, which makes this the 48th: 2 · 24.
  steps.push_back({"2·fps frames after the last key", milliseconds(41), std::nullopt, true, milliseconds(41)});

  std::uint64_t i = 0;
  for (const auto& step : steps) {
    clock.advance(step.after);
    if (step.quality) voice::set_video_quality(*step.quality);
    // The index is raised here, so the failure message below counts pictures from 1.
    const auto frames = encoder.encode(camera_test_frame(i++));
    ASSERT_EQ(frames.size(), 1u) << step.what;
    EXPECT_EQ(is_key(frames[0]), step.key) << step.what << " (picture " << i << ")";
    EXPECT_EQ(frames[0].duration, step.duration) << step.what;
  }
}

TEST(CameraEncoder, AKeyFrameTheFarSideAskedForComesWithTheNextPictureOnce) {
  QualityScope medium(MediaQuality::Medium);
  ManualClock clock;
  auto wanted = std::make_shared<std::atomic<bool>>(false);
  CameraEncoder encoder(false, nullptr, clock.clock(), wanted);
  std::vector<bool> keys;
  for (std::uint64_t i = 0; i < 6; ++i) {
    // Six pictures stay below the 30 frames after which a periodic key frame is due at 15 fps, so
    // a key at index 3 comes from this request. The inter frame at index 4 shows that the request
    // is used once.
    if (i == 3) wanted->store(true);
    clock.advance(milliseconds(66));
    const auto frames = encoder.encode(camera_test_frame(i));
    ASSERT_EQ(frames.size(), 1u);
    keys.push_back(is_key(frames[0]));
  }
  EXPECT_EQ(keys, (std::vector<bool>{true, false, false, true, false, false}));
  EXPECT_FALSE(wanted->load()) << "the request was taken";
}

TEST(CameraEncoder, WithoutPeriodicKeyFramesOnlyTheFirstAndTheAskedForAreKeys) {
  QualityScope medium(MediaQuality::Medium);
  ManualClock clock;
  auto wanted = std::make_shared<std::atomic<bool>>(false);
  // The last argument turns periodic key frames off; with them on, index 30 would be a key as
  // well.
  CameraEncoder encoder(false, nullptr, clock.clock(), wanted, false);
  std::vector<std::uint64_t> keys;
  // Three times the 2·fps frames after which a key frame would otherwise be forced.
  for (std::uint64_t i = 0; i < 90; ++i) {
    if (i == 50) wanted->store(true);
    clock.advance(milliseconds(66));
    const auto frames = encoder.encode(camera_test_frame(i));
    ASSERT_EQ(frames.size(), 1u);
    if (is_key(frames[0])) keys.push_back(i);
  }
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{0, 50}));
}

TEST(CameraEncoder, ANewPictureSizeMakesANewEncoderAndAKeyFrame) {
  ManualClock clock;
  CameraEncoder encoder(true, nullptr, clock.clock());
  ASSERT_TRUE(is_key(encoder.encode(screen_test_frame(0)).at(0)));
  clock.advance(milliseconds(100));
  ASSERT_FALSE(is_key(encoder.encode(screen_test_frame(1)).at(0)));
  clock.advance(milliseconds(100));
  // A gap of 100 ms is no pause and nobody asked for a key frame; what differs from the inter
  // frame before is the picture's size.
  EXPECT_TRUE(is_key(encoder.encode(camera_test_frame(0)).at(0)));
}

TEST(CameraEncoder, SealsWithTheCurrentEpochKeyAndTheSourceKindInTheSenderId) {
  const common::Bytes key(32, 0x42);
  // Own leaf 3 belongs to kUser, so the same CallKeys can also open the frames it seals, as the
  // test does below.
  auto keys = std::make_shared<CallKeys>(7, key, CallMembers{.own_leaf = 3, .leaf_users = {{3, kUser}}});
  ManualClock clock;
  CameraEncoder camera(false, keys, clock.clock());
  CameraEncoder screen(true, keys, clock.clock());
  // The low byte of the sender id is the source kind, which keeps camera and screen apart although
  // they share keys and leaf.
  EXPECT_EQ(camera.sender_id() & 0xFF, 2u);
  EXPECT_EQ(screen.sender_id() & 0xFF, 1u);

  const auto sealed = camera.encode(camera_test_frame(0));
  ASSERT_EQ(sealed.size(), 1u);
  const auto& bytes = sealed[0].bytes;
  ASSERT_GT(bytes.size(), crypto::sframe::kOverhead);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[8], 7);   // epoch, big-endian
  EXPECT_EQ(bytes[16], 2);  // the camera's kind byte
  EXPECT_EQ(crypto::sframe::sender_leaf(bytes), 3u);  // the own leaf
  // Bit 0 of the VP8 data can be read only after opening, since the sealed bytes start with a
  // header.
  const auto opened = keys->open(kUser, bytes, crypto::sframe::now_ms());
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)[0] & 1, 0);  // the key frame inside

  // After a key change the next frame is sealed under the new epoch.
  keys->set_epoch_key(8, common::Bytes(32, 0x43), CallMembers{.own_leaf = 3, .leaf_users = {{3, kUser}}}, crypto::sframe::now_ms());
  clock.advance(milliseconds(66));
  const auto next = camera.encode(camera_test_frame(1));
  ASSERT_EQ(next.size(), 1u);
  // The epoch byte moves from 7 to 8 on the same encoder: it takes the key from the shared
  // CallKeys for each frame and need not be made again.
  EXPECT_EQ(next[0].bytes[8], 8);
}

TEST(CameraEncoder, AFrameThatCannotBeSealedIsNeverSentInTheClear) {
  // An empty epoch key cannot key HKDF: sealing fails.
  auto keys = std::make_shared<CallKeys>(1, common::Bytes{}, CallMembers{});
  ManualClock clock;
  CameraEncoder encoder(false, keys, clock.clock());
  // Installed before encoding so that the refusal's line is caught. The expected text must match
  // the encoder's message exactly up to the colon; the reason after it is left open.
  core::testing::RecordedDiagnostics recorded;
  const auto frames = encoder.encode(camera_test_frame(0));
  const std::string log = recorded.text();
  EXPECT_TRUE(frames.empty());
  EXPECT_NE(log.find("[camera] кадр не зашифрован: "), std::string::npos) << log;
}

TEST(CameraEncodeLoop, EncodesUntilEverySenderIsGoneOrTheSendLoopLeaves) {
  auto [sink, frames] = make_frame_channel();
  std::vector<EncodedVideoFrame> sent;
  std::thread encoding(
      camera_encode_loop, std::move(frames),
      [&](EncodedVideoFrame frame) {
        // Runs on the encoding thread. After the first frame 1 < 2 lets the loop go on; after the
        // second 2 < 2 is false and the loop leaves, which closes the channel for the sink.
        sent.push_back(std::move(frame));
        return sent.size() < 2;
      },
      nullptr, false, nullptr, true);
  // Offered until the encoder has gone; a full slot is offered again.
  for (std::uint64_t i = 0;;) {
    const Offer offer = sink.offer(camera_test_frame(i));
    if (offer == Offer::Closed) break;
    if (offer == Offer::Sent) ++i;
    std::this_thread::yield();
  }
  // The join must come before `sent` is read, because the vector has no lock.
  encoding.join();
  EXPECT_EQ(sent.size(), 2u);

  // No picture is offered this time and the callback would accept every frame, so only the loss of
  // the sender can end the loop. The sink is moved into a short scope to destroy it before the
  // join, which would otherwise wait forever.
  auto [other_sink, other_frames] = make_frame_channel();
  std::thread idle(
      camera_encode_loop, std::move(other_frames), [](EncodedVideoFrame) { return true; }, nullptr, true, nullptr, true);
  { auto dropped = std::move(other_sink); }
  idle.join();  // ends once the last sender is gone
}

}  // namespace
}  // namespace tirna::core::video
