/*
 * Computes the layout of a call's video area from plain values, without drawing. choose_main_tile
 * picks the large picture, small_tiles lists what goes around it, video_area_height sets the
 * height, and arrange_tiles fits the main tile into it. Aspects are height over width throughout,
 * so a width times an aspect gives a height.
 */
#include "call/call_layout.hpp"

#include <algorithm>
#include <cmath>

namespace tirna::gui {

namespace {

constexpr float kSideColumnReserve = 170.0f;  // 164 for the column and a 6-point gap
constexpr float kStripTileHeight = 92.0f;

bool has_camera_picture(const std::vector<VideoRecord>& records, const common::Uuid& user) {
  return std::ranges::any_of(records, [&](const VideoRecord& r) { return r.key == TileKey{user, kCameraKind}; });
}

}  // namespace

std::vector<common::Uuid> speaking_users(const std::vector<backend::RoomParticipant>& participants) {
  std::vector<common::Uuid> users;
  for (const auto& p : participants)
    if (p.heard_recently && is_speaking(p.level)) users.push_back(p.user_id);
  return users;
}

// Focus can outlast its picture: with a texture but no matching record, focused is kept and
// focus_was_set is true, yet the main tile is chosen automatically.
MainTileChoice choose_main_tile(const std::vector<VideoRecord>& records, std::optional<TileKey>& focused,
                                bool focused_has_texture) {
  MainTileChoice choice;
  if (focused && !focused_has_texture) focused.reset();
  if (focused) {
    choice.focus_was_set = true;
    if (std::ranges::any_of(records, [&](const VideoRecord& r) { return r.key == *focused; })) {
      choice.main = focused;
      return choice;
    }
  }
  const auto other = std::ranges::find_if(records, [](const VideoRecord& r) { return r.key.kind != kCameraKind; });
  if (other != records.end())
    choice.main = other->key;
  else if (!records.empty())
    choice.main = records.front().key;
  return choice;
}

std::vector<TileKey> small_tiles(const std::vector<VideoRecord>& records, const std::optional<TileKey>& main,
                                 const std::vector<backend::RoomParticipant>& participants) {
  std::vector<TileKey> keys;
  for (const auto& r : records)
    if (r.key != main) keys.push_back(r.key);
  // The empty Uuid stands for the user's own pictures. The check covers all records, the main one
  // included, so a person whose camera is the main tile gets no placeholder as well.
  if (!has_camera_picture(records, common::Uuid())) keys.push_back({common::Uuid(), kPlaceholderKind});
  for (const auto& p : participants)
    if (p.heard_recently && !has_camera_picture(records, p.user_id)) keys.push_back({p.user_id, kPlaceholderKind});
  return keys;
}

std::optional<TileKey> focus_after_click(const std::optional<TileKey>& focused, bool focus_was_set,
                                         const TileKey& clicked) {
  if (focus_was_set && focused == clicked) return std::nullopt;
  return clicked;
}

float video_area_upper_bound(float available_height) {
  // The 220-point reserve decides in low views, the 62 percent share in tall ones: 500 gives 280,
  // 600 gives 372. At 300 the result would be 80 and is raised to 110, which also keeps the bounds
  // of the clamp in video_area_height in order.
  return std::max(std::min(available_height - 220.0f, 0.62f * available_height), kVideoAreaMinHeight);
}

float video_area_height(float available_width, float available_height, std::optional<float> chosen,
                        std::optional<float> main_aspect, bool has_small_tiles) {
  float h = kVideoAreaMinHeight;
  if (chosen)
    h = *chosen;
  else if (main_aspect)
    h = available_width * *main_aspect + (has_small_tiles ? kSmallTilesHeight : 0.0f);
  // A chosen height is clamped too. At width 800 and aspect 0.5625 with small tiles, 450 + 98 =
  // 548 becomes 372 in a view 600 tall.
  return std::clamp(h, kVideoAreaMinHeight, video_area_upper_bound(available_height));
}

float picture_aspect(std::optional<platform::ui::Vec2> size) {
  if (!size) return kDefaultAspect;
  // The floor of 1 avoids dividing by a zero width.
  return size->y / std::max(size->x, 1.0f);
}

TileArrangement arrange_tiles(float width, float height, float aspect, bool has_others) {
  TileArrangement a;
  float width_limit = width;
  float height_limit = height;
  // The column is used when a full-width main tile would leave no room for the row below. In 800 ×
  // 372 at 0.5625, 450 exceeds 274, so the width limit is 630 and the main tile 630 × 354.4; in
  // 400 × 372, 225 fits and the row stays below.
  if (has_others && width * aspect > height - kSmallTilesHeight) {
    a.beside = true;
    width_limit -= kSideColumnReserve;
  } else if (has_others) {
    height_limit -= kSmallTilesHeight;
  }
  const float by_height = height_limit / std::max(aspect, 0.01f);
  a.main_width = std::isnan(by_height) ? width_limit : std::min(width_limit, by_height);
  a.main_height = a.main_width * aspect;
  return a;
}

// For a total of 800 and a main tile of 630 this gives 164; a narrower main tile widens the column
// up to 328.
float side_column_width(float total, float main_width) { return std::min(total - main_width - 6.0f, 328.0f); }

platform::ui::Vec2 strip_tile_size(float aspect) {
  return {kStripTileHeight / std::max(aspect, 0.01f), kStripTileHeight};
}

// A 92-point tile gives 25.8; tiles under 50 points stay at 14, and those above about 143 at 40.
float avatar_radius(float tile_height) { return std::clamp(0.28f * tile_height, 14.0f, 40.0f); }

platform::ui::Rect speaking_frame_rect(platform::ui::Rect tile, bool avatar_tile) {
  // The stroke is centred on the rectangle's edge: half its width in or out keeps it all on one side.
  const float half = kSpeakingStroke / 2 * (avatar_tile ? 1.0f : -1.0f);
  // For a tile from 0 to 100 the edges lie at 1.5 and 98.5 inside an avatar tile, at -1.5 and
  // 101.5 around a picture.
  return {{tile.min.x + half, tile.min.y + half}, {tile.max.x - half, tile.max.y - half}};
}

}  // namespace tirna::gui
