/*
 * Checks participants' gains from the live table to the stored volumes. Gains are clamped to 0 to
 * 1, and full volume is kept as the absence of an entry. Stored text fills the table at the start,
 * and a saver writes later changes to the key-value store under peer_volumes. Saves go through the
 * runtime's executor, so a test has to wait for flushed() before it reads the store back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio_test_support.hpp"
#include "core_test_support.hpp"
#include "tirna/core/audio/markers.hpp"
#include "tirna/core/audio/playback_controls.hpp"
#include "tirna/core/wire/peer_volumes.hpp"

namespace tirna::core::audio {
namespace {

using testing::kAnna;
using testing::kBoris;

TEST(PeerGain, ClampsFirstAndDropsWhatEndsAtFullVolume) {
  struct Case {
    float gain;
    std::optional<float> entry;
  };
  // Epsilon is the step just above 1; below 1 floats lie half as far apart. So 1 - epsilon / 2 is
  // the largest float under 1 and still counts as full volume, while 1 - epsilon, one step lower,
  // keeps its entry.
  const float epsilon = std::numeric_limits<float>::epsilon();
  for (const Case& c : {Case{0.5f, 0.5f}, Case{1.0f, std::nullopt}, Case{1.5f, std::nullopt}, Case{-0.2f, 0.0f},
                        Case{1.0f - epsilon / 2, std::nullopt}, Case{1.0f - epsilon, 1.0f - epsilon},
                        Case{std::numeric_limits<float>::quiet_NaN(), std::nullopt}}) {
    GainTable gains;
    // An entry is put in first, so a case that expects none shows that the old one was removed.
    set_peer_gain(gains, kAnna, 0.3f);
    set_peer_gain(gains, kAnna, c.gain);
    const auto table = gains.snapshot();
    if (c.entry) {
      ASSERT_EQ(table.count(kAnna), 1u) << c.gain;
      EXPECT_EQ(table.at(kAnna), *c.entry) << c.gain;
    } else {
      EXPECT_EQ(table.count(kAnna), 0u) << c.gain;
    }
    EXPECT_EQ(peer_gain(gains, kAnna), c.entry.value_or(1.0f)) << c.gain;
  }
}

TEST(PeerGain, StartsFromTheStoredVolumesItCanRead) {
  GainTable gains;
  // Bad members are skipped one by one: a key that is no UUID and a volume that is no number do
  // not cost Anna her 0.25.
  apply_stored_peer_volumes(
      gains, testing::text_bytes((R"({"11111111-1111-4111-8111-111111111111":0.25,"not-a-user":0.5,)"
                                            R"("22222222-2222-4222-8222-222222222222":"loud"})")));
  EXPECT_EQ(gains.snapshot(), (std::unordered_map<common::Uuid, float>{{kAnna, 0.25f}}));
  GainTable untouched;
  apply_stored_peer_volumes(untouched, testing::text_bytes(("[0.5]")));
  apply_stored_peer_volumes(untouched, std::nullopt);
  EXPECT_TRUE(untouched.snapshot().empty());
}

class PeerVolumeSaves : public ::testing::Test {
 protected:
  // Done once for the suite, before the first fixture's constructor opens a store.
  static void SetUpTestSuite() { core::testing::hide_session_bus("tirna-core-audio-tests"); }

  PeerVolumeSaves() : store_(core::testing::must(runtime_.block_on(Store::open(folder_.path() / "store.sqlite")), "store")) {}

  // A missing key reads as an empty map, the same as nobody having a changed volume.
  PeerVolumes stored() {
    auto bytes = core::testing::must(runtime_.block_on(store_.kv_get("peer_volumes")), "read");
    return bytes ? core::testing::must(read_peer_volumes(common::json::Input(*bytes)), "parse") : PeerVolumes{};
  }

  // The order of these members matters: the store is opened with the folder and the runtime, so
  // both must be constructed before it and destroyed after it.
  core::testing::TempFolder folder_;
  platform::async::Runtime runtime_{2};
  Store store_;
};

TEST_F(PeerVolumeSaves, EndWithTheLastGainOfEachParticipantInOrder) {
  PeerVolumeSaver saver(runtime_.executor(), store_);
  // A volume control moved quickly: many changes, each its own save, applied in order.
  for (int step = 0; step <= 40; ++step) {
    saver.save(kAnna, static_cast<float>(step) / 40.0f * 0.8f);
    saver.save(kBoris, 1.0f - static_cast<float>(step) / 100.0f);
  }
  // The loop left Boris at 0.6. Full volume must remove that entry, so a save applied out of order
  // would leave one of the earlier steps behind.
  saver.save(kBoris, 1.0f);
  runtime_.block_on(saver.flushed());
  EXPECT_EQ(stored(), (PeerVolumes{{kAnna, 0.8f}}));
  // The saver goes on working after a flush. The -3 is clamped to 0, which keeps its entry, since
  // a missing one would mean full volume.
  saver.save(kAnna, -3.0f);
  saver.save(kBoris, 0.6f);
  runtime_.block_on(saver.flushed());
  EXPECT_EQ(stored(), (PeerVolumes{{kAnna, 0.0f}, {kBoris, 0.6f}}));
}

TEST_F(PeerVolumeSaves, PutEveryStoredParticipantUnderTheRuleOfTheChangedOne) {
  // One save rewrites the whole object: 1.5 is clamped to 1 and drops out as 1.0 does, -0.2
  // becomes 0, and 0.5 stays.
  const std::string stored_text = R"({"11111111-1111-4111-8111-111111111111":1.5,)"
                                  R"("22222222-2222-4222-8222-222222222222":-0.2,)"
                                  R"("33333333-3333-4333-8333-333333333333":1.0,)"
                                  R"("44444444-4444-4444-8444-444444444444":0.5})";
  core::testing::must(runtime_.block_on(store_.kv_put("peer_volumes", common::as_bytes(stored_text))), "write");
  const auto carol = *common::Uuid::parse("44444444-4444-4444-8444-444444444444");
  const auto dana = *common::Uuid::parse("55555555-5555-4555-8555-555555555555");
  PeerVolumeSaver saver(runtime_.executor(), store_);
  saver.save(dana, 1.5f);  // clamped to full volume: no entry, as none for the stored 1.5
  runtime_.block_on(saver.flushed());
  EXPECT_EQ(stored(), (PeerVolumes{{kBoris, 0.0f}, {carol, 0.5f}}));
}

TEST_F(PeerVolumeSaves, ReplaceAStoredValueThatIsNoSuchObject) {
  // This is valid JSON but an array, so the save starts from an empty set of volumes instead of
  // failing.
  core::testing::must(runtime_.block_on(store_.kv_put("peer_volumes", common::as_bytes("[1, 2]"))), "write");
  PeerVolumeSaver saver(runtime_.executor(), store_);
  saver.save(kBoris, 0.5f);
  runtime_.block_on(saver.flushed());
  EXPECT_EQ(stored(), (PeerVolumes{{kBoris, 0.5f}}));
}

// The payloads are compared as text, not as parsed JSON, so a change in spacing or member order
// fails too.
TEST(Markers, AreTwoMemberObjectsWithTheKindFirst) {
  EXPECT_EQ(camera_marker_payload(true), R"({"kind":"tirna.camera.v1","on":true})");
  EXPECT_EQ(camera_marker_payload(false), R"({"kind":"tirna.camera.v1","on":false})");
  EXPECT_EQ(screen_share_marker_payload(true), R"({"kind":"tirna.screen_share.v1","sharing":true})");
  EXPECT_EQ(screen_share_marker_payload(false), R"({"kind":"tirna.screen_share.v1","sharing":false})");
}

}  // namespace
}  // namespace tirna::core::audio
