/*
 * Checks which pictures a VideoMap reports, in what order and for how long, and when a RoomVideos
 * shows a map or a fixed list. The first test fills one map by hand and moves a ManualClock, so
 * picture ages are exact to the millisecond. Its steps build on each other: moving a put or an
 * advance changes the ages and counts that later checks expect.
 */
#include "tirna/core/video/video_map.hpp"

#include <gtest/gtest.h>

#include "video_test_support.hpp"

namespace tirna::core::video {
namespace {

using std::chrono::milliseconds;
using testing::ManualClock;

common::Uuid user(std::uint8_t first) {
  common::Uuid::Octets octets{};
  octets[0] = first;
  return common::Uuid(octets);
}

TEST(VideoMap, SnapshotPutsScreensFirstThenUserIdsAndLeavesOutPicturesOlderThanSixSeconds) {
  ManualClock clock;
  auto map = std::make_shared<VideoMap>(clock.clock());
  map->put(user(9), VideoSourceKind::Camera, common::Bytes(4, 1), 1, 1, 1);
  // This one millisecond makes user 9's camera picture older than the other three, so that it
  // alone reaches the limit later: 1 + 5998 + 1 = 6000 ms, while the others are then 5999 ms old.
  clock.advance(milliseconds(1));
  map->put(user(2), VideoSourceKind::Camera, common::Bytes(4, 2), 1, 1, 1);
  map->put(user(9), VideoSourceKind::Screen, common::Bytes(4, 3), 1, 1, 1);
  map->put(user(5), VideoSourceKind::Screen, common::Bytes(4, 4), 7, 1, 1);

  auto tiles = map->snapshot();
  ASSERT_EQ(tiles.size(), 4u);
  // The expected order is screens 5 and 9, then cameras 2 and 9, which differs from the order of
  // the puts.
  EXPECT_EQ(tiles[0].user, user(5));
  EXPECT_EQ(tiles[0].kind, VideoSourceKind::Screen);
  EXPECT_EQ(tiles[0].counter, 7u);
  EXPECT_EQ(tiles[1].user, user(9));
  EXPECT_EQ(tiles[1].kind, VideoSourceKind::Screen);
  EXPECT_EQ(tiles[2].user, user(2));
  EXPECT_EQ(tiles[3].user, user(9));
  EXPECT_EQ(tiles[3].kind, VideoSourceKind::Camera);

  // 5.999 s after the first picture it is still shown; at 6 s it is not, though still stored.
  clock.advance(milliseconds(5998));
  EXPECT_EQ(map->snapshot().size(), 4u);
  clock.advance(milliseconds(1));
  tiles = map->snapshot();
  ASSERT_EQ(tiles.size(), 3u);
  map->put(user(9), VideoSourceKind::Camera, common::Bytes(4, 5), 2, 1, 1);
  EXPECT_EQ(map->snapshot().size(), 4u);

  // A snapshot shares the bytes and keeps them after the map replaced them.
  const auto held = tiles[0].picture;
  // Entry 0 is still user 5's screen here, because only a camera picture had dropped out of that
  // snapshot.
  map->put(user(5), VideoSourceKind::Screen, common::Bytes(4, 6), 8, 1, 1);
  EXPECT_EQ(*held, common::Bytes(4, 4));
  map->remove(user(5), VideoSourceKind::Screen);
  EXPECT_EQ(map->snapshot().size(), 3u);
}

TEST(RoomVideos, ShowNothingUntilAMapIsInstalledAndAFixedListStandsAlone) {
  RoomVideos videos;
  EXPECT_TRUE(videos.remote_videos().empty());
  auto map = std::make_shared<VideoMap>();
  map->put(user(1), VideoSourceKind::Camera, common::Bytes(4), 1, 1, 1);
  RoomVideos window_copy = videos;  // the window's copy shares the slot
  videos.install(map);
  // The copy was made before install, so it can see the map only through shared state.
  EXPECT_EQ(window_copy.remote_videos().size(), 1u);

  auto fixed = std::make_shared<const std::vector<VideoTile>>(std::vector<VideoTile>(2));
  RoomVideos still(fixed);
  still.install(map);
  // The map holds one picture and the fixed list two, so the size tells which of them is shown.
  EXPECT_EQ(still.remote_videos().size(), 2u);
}

}  // namespace
}  // namespace tirna::core::video
