#pragma once
// The remote pictures of a call: the newest decoded picture per participant and source, and the
// room's slot through which the window takes its snapshots.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/video/clock.hpp"
#include "tirna/core/video/video_source.hpp"

namespace tirna::core::video {

struct VideoTile {
  common::Uuid user;
  VideoSourceKind kind;
  Instant updated;
  std::shared_ptr<const common::Bytes> picture;  // RGBA, width·height·4 bytes, rows packed
  std::uint64_t counter;                         // pictures its task decoded, 1 for the first
  std::uint32_t width;
  std::uint32_t height;
};

// Shared by a media session's decoding tasks (writers) and the window (snapshots), lock "video".
class VideoMap {
 public:
  explicit VideoMap(Clock clock = steady_clock());

  // Replaces the participant's picture of this kind, stamped now.
  void put(const common::Uuid& user, VideoSourceKind kind, common::Bytes rgba, std::uint64_t counter,
           std::uint32_t width, std::uint32_t height);
  void remove(const common::Uuid& user, VideoSourceKind kind);
  // The pictures stored less than 6 s ago, screens before cameras, then by user id bytes. The
  // tiles share the picture bytes with the map.
  std::vector<VideoTile> snapshot() const;

 private:
  struct KeyHash {
    std::size_t operator()(const std::pair<common::Uuid, VideoSourceKind>& key) const noexcept;
  };
  const Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::pair<common::Uuid, VideoSourceKind>, VideoTile, KeyHash> tiles_;
};

// The room's view of its remote video, held by the room handle, the room task and the window:
// a slot the room task fills with its media session's map, or a fixed list of tiles.
class RoomVideos {
 public:
  RoomVideos();
  explicit RoomVideos(std::shared_ptr<const std::vector<VideoTile>> fixed);

  void install(std::shared_ptr<VideoMap> map);
  // The fixed list when there is one, else the installed map's snapshot, else nothing.
  std::vector<VideoTile> remote_videos() const;

 private:
  struct Slot {
    std::mutex mutex;  // "video"
    std::shared_ptr<VideoMap> map;
  };
  std::shared_ptr<Slot> slot_;
  std::shared_ptr<const std::vector<VideoTile>> fixed_;
};

}  // namespace tirna::core::video
