#pragma once
// Which media sections of the client's own SDP offer carry the camera and which the screen, as
// the media server's join request names them under "video".

#include <map>
#include <string>
#include <string_view>

namespace tirna::core::video {

// Media id → "camera" or "screen", from the "a=msid:" lines naming the local camera and screen
// tracks under their section's "a=mid:"; keys in sorted order. A line outside any mid adds nothing.
std::map<std::string, std::string> video_sources_from_sdp(std::string_view sdp);

}  // namespace tirna::core::video
