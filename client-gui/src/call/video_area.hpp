#pragma once
// The call's video area between the call strip and the message list while the user is in the
// shown conversation's joined call: the pictures as textures, the main and small tiles, the
// height with its drag handle, and full screen.

#include <vector>

#include "call/call_names.hpp"
#include "call/tile_key.hpp"

namespace tirna::gui {

// The room's remote pictures with the user's own camera preview in front.
std::vector<VideoRecord> call_pictures(const CallView& room);

void render_call_video_area(UiState& state, const Uuid& conversation, const CallNames& names);

}  // namespace tirna::gui
