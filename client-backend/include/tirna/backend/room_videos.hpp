#pragma once
// The remote video of a running call room as the window reads it: the slot its media session
// fills, shared by the room handle, the room task and the window.

#include "tirna/core/video/video_map.hpp"

namespace tirna::backend {

class RoomVideos : public core::video::RoomVideos {
 public:
  using core::video::RoomVideos::RoomVideos;
};

}  // namespace tirna::backend
