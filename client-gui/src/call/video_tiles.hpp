#pragma once
// The call's tiles: a participant's latest picture, or an avatar tile for one without a camera,
// with a green frame while speaking; the large main tile with the others beside or below it.

#include <map>
#include <optional>
#include <vector>

#include "call/call_names.hpp"
#include "call/tile_key.hpp"

namespace tirna::gui {

struct TileContext {
  const CallNames* names = nullptr;
  const std::map<TileKey, VideoTexture>* videos = nullptr;
  std::vector<Uuid> speaking;
  bool self_speaking = false;
  Uuid strip_salt;  // keeps the strip's scroll position apart per conversation
  std::optional<TileKey> clicked;  // the picture clicked in this frame
};

// One tile of exactly width × height; only pictures sense clicks.
void draw_tile(TileContext& context, const TileKey& key, float width, float height);

// The main tile with the others at the full width below it or in a column beside it, arranged
// for `area` (the room the tiles have), with the full-screen button at its top right corner when
// `fullscreen_button` is given. Returns true when that button was clicked.
bool render_chat_video_tile(TileContext& context, const std::optional<TileKey>& main, const std::vector<TileKey>& others,
                            platform::ui::Vec2 area, bool fullscreen_button);

// The whole window black with the tiles and the exit button; true when that button was clicked.
bool render_video_fullscreen(TileContext& context, const std::optional<TileKey>& main,
                             const std::vector<TileKey>& others);

}  // namespace tirna::gui
