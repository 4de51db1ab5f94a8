/*
 * Holds the latest picture for each pair of user and source kind, and hands out those still fresh
 * as a sorted list. RoomVideos adds a replaceable slot around such a map, so readers can keep one
 * object while the map behind it changes.
 */
#include "tirna/core/video/video_map.hpp"

#include <algorithm>

namespace tirna::core::video {
namespace {

constexpr std::chrono::seconds kTileLifetime{6};

}  // namespace

std::size_t VideoMap::KeyHash::operator()(const std::pair<common::Uuid, VideoSourceKind>& key) const noexcept {
  // Adding the kind gives one user's different sources different hashes.
  return std::hash<common::Uuid>{}(key.first) * 3 + static_cast<std::size_t>(key.second);
}

VideoMap::VideoMap(Clock clock) : clock_(std::move(clock)) {}

void VideoMap::put(const common::Uuid& user, VideoSourceKind kind, common::Bytes rgba, std::uint64_t counter,
                   std::uint32_t width, std::uint32_t height) {
  // The tile is built before the lock is taken, which keeps the allocation out of the locked part.
  VideoTile tile{user, kind, clock_(), std::make_shared<const common::Bytes>(std::move(rgba)), counter, width, height};
  std::lock_guard lock(mutex_);
  tiles_.insert_or_assign({user, kind}, std::move(tile));
}

void VideoMap::remove(const common::Uuid& user, VideoSourceKind kind) {
  std::lock_guard lock(mutex_);
  tiles_.erase({user, kind});
}

std::vector<VideoTile> VideoMap::snapshot() const {
  const Instant now = clock_();
  std::vector<VideoTile> tiles;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, tile] : tiles_) {
      // Stale tiles are left out but not erased; they stay in the map until put or remove. At
      // exactly 6 seconds a tile is already stale.
      if (now - tile.updated < kTileLifetime) tiles.push_back(tile);
    }
  }
  // Sorting by kind and then user makes the order independent of the map's own.
  std::stable_sort(tiles.begin(), tiles.end(), [](const VideoTile& a, const VideoTile& b) {
    return std::pair(static_cast<std::uint8_t>(a.kind), a.user) < std::pair(static_cast<std::uint8_t>(b.kind), b.user);
  });
  return tiles;
}

RoomVideos::RoomVideos() : slot_(std::make_shared<Slot>()) {}

RoomVideos::RoomVideos(std::shared_ptr<const std::vector<VideoTile>> fixed)
    : slot_(std::make_shared<Slot>()), fixed_(std::move(fixed)) {}

void RoomVideos::install(std::shared_ptr<VideoMap> map) {
  std::lock_guard lock(slot_->mutex);
  slot_->map = std::move(map);
}

std::vector<VideoTile> RoomVideos::remote_videos() const {
  // A fixed list takes precedence over an installed map.
  if (fixed_) return *fixed_;
  std::lock_guard lock(slot_->mutex);
  // The slot's lock is held while snapshot takes the map's lock, so code must not take the two in
  // the opposite order.
  return slot_->map ? slot_->map->snapshot() : std::vector<VideoTile>{};
}

}  // namespace tirna::core::video
