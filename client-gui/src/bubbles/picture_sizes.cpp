/*
 * Works out drawn sizes with one scale for both axes, which keeps the proportions, and counts
 * sides below 1 as 1 so that an empty picture causes no division by zero.
 */
#include "bubbles/picture_sizes.hpp"

#include <algorithm>

namespace tirna::gui {

namespace ui = platform::ui;

ui::Vec2 fitted_picture_size(ui::Vec2 pixels, float max_width) {
  return pixels * std::min(max_width / std::max(pixels.x, 1.0f), 1.0f);
}

ui::Vec2 sticker_size(ui::Vec2 pixels, float max_width) {
  // An 80 by 40 sticker with 100 of room gets min(2, 1.25) = 1.25 and is drawn 100 by 50.
  const float scale = std::min(160 / std::max({pixels.x, pixels.y, 1.0f}), max_width / std::max(pixels.x, 1.0f));
  return pixels * scale;
}

ui::Vec2 thumbnail_size(ui::Vec2 pixels) { return pixels * std::min(240 / std::max(pixels.x, 1.0f), 2.0f); }

backend::PictureLimits within_texture_limit(backend::PictureLimits limits, int max_texture_side) {
  if (max_texture_side <= 0) return limits;
  const auto side = static_cast<std::uint32_t>(max_texture_side);
  limits.max_side = std::min(limits.max_side, side);
  // Uses the side already lowered above: a side of 4096 allows at most 16777216 pixels. The
  // product is taken in 64 bits so that it cannot wrap.
  limits.max_pixels = std::min<std::uint64_t>(limits.max_pixels, std::uint64_t(limits.max_side) * limits.max_side);
  return limits;
}

}  // namespace tirna::gui
