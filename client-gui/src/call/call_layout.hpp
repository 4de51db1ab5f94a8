#pragma once
// The rules of the call's video area and tiles, apart from drawing: which tile is the large one,
// which small and placeholder tiles follow it, how tall the area is, how the tiles are arranged,
// and the sizes inside one tile.

#include <optional>
#include <vector>

#include "call/tile_key.hpp"
#include "tirna/backend/events.hpp"
#include "tirna/platform/ui/geometry.hpp"

namespace tirna::gui {

// A voice louder than this counts as speaking.
inline constexpr float kSpeakingLevel = 300.0f;
inline constexpr float kVideoAreaMinHeight = 110.0f;
// The height the small tiles below the main tile take, with their gap.
inline constexpr float kSmallTilesHeight = 98.0f;
inline constexpr float kDefaultAspect = 0.5625f;

inline bool is_speaking(float level) { return level > kSpeakingLevel; }

// Connected participants whose voice is heard now, in list order.
std::vector<common::Uuid> speaking_users(const std::vector<backend::RoomParticipant>& participants);

struct MainTileChoice {
  std::optional<TileKey> main;
  bool focus_was_set = false;  // the focused tile still has a texture
};

// The focused tile while it still has a texture and a picture; else the first picture that is
// not a camera (a shared screen), else the first one. A focused tile without a texture is forgotten.
MainTileChoice choose_main_tile(const std::vector<VideoRecord>& records, std::optional<TileKey>& focused,
                                bool focused_has_texture);

// Every other picture in list order, then a placeholder for the user without a camera picture,
// then one for each connected participant without one.
std::vector<TileKey> small_tiles(const std::vector<VideoRecord>& records, const std::optional<TileKey>& main,
                                 const std::vector<backend::RoomParticipant>& participants);

// The focused key after a click on `clicked`: a second click on the focused main tile returns to
// the automatic choice.
std::optional<TileKey> focus_after_click(const std::optional<TileKey>& focused, bool focus_was_set,
                                         const TileKey& clicked);

// The highest the video area may grow in a view `available_height` tall.
float video_area_upper_bound(float available_height);

// The video area's height: the user's when chosen, else the main tile's at full width (with room
// for the small tiles), else the least; kept between the least and the upper bound.
float video_area_height(float available_width, float available_height, std::optional<float> chosen,
                        std::optional<float> main_aspect, bool has_small_tiles);

// Height over width of a picture; the default 16:9 for none.
float picture_aspect(std::optional<platform::ui::Vec2> size);

struct TileArrangement {
  bool beside = false;  // the small tiles in a column right of the main tile, else a row below
  float main_width = 0;
  float main_height = 0;
};

// The arrangement and main tile size in a tile area of `width` × `height` for a main aspect.
TileArrangement arrange_tiles(float width, float height, float aspect, bool has_others);

// The column width of the small tiles beside a main tile `main_width` wide in an area `total` wide.
float side_column_width(float total, float main_width);
// The strip's tile size below the main tile.
platform::ui::Vec2 strip_tile_size(float aspect);

// The avatar circle of a tile `tile_height` tall.
float avatar_radius(float tile_height);

inline constexpr float kSpeakingStroke = 3.0f;

// The speaking frame's rectangle for its 3-point stroke: inside an avatar tile, outside a picture.
platform::ui::Rect speaking_frame_rect(platform::ui::Rect tile, bool avatar_tile);

}  // namespace tirna::gui
