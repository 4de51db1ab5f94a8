#pragma once
// How large the pictures of a bubble are drawn, and how large a received picture may be at all.

#include "tirna/backend/media/decode_image.hpp"
#include "tirna/platform/ui/geometry.hpp"

namespace tirna::gui {

// A message's picture: never enlarged, at most `max_width` wide.
platform::ui::Vec2 fitted_picture_size(platform::ui::Vec2 pixels, float max_width);
// A sticker: its longer side made 160 (small ones enlarged), at most `max_width` wide.
platform::ui::Vec2 sticker_size(platform::ui::Vec2 pixels, float max_width);
// The thumbnail of a picture not downloaded yet: 240 wide, enlarged at most twice.
platform::ui::Vec2 thumbnail_size(platform::ui::Vec2 pixels);

// `limits` with its sides and pixel count cut to what the GPU takes (`max_texture_side`; 0 when
// not known leaves them), so a picture that could never be shown is refused before decoding.
backend::PictureLimits within_texture_limit(backend::PictureLimits limits, int max_texture_side);

}  // namespace tirna::gui
