#pragma once
// Colours. The kit's colour is premultiplied, as the palettes are written: its red, green and blue
// are already multiplied by its alpha. The renderer blends straight alpha, so each colour is
// converted (`to_straight`) on its way to the renderer.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tirna::platform::ui {

// A colour with premultiplied alpha: every colour the kit's functions take.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

// A colour with straight (unmultiplied) alpha, as the renderer blends it.
struct StraightColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  friend bool operator==(const StraightColor&, const StraightColor&) = default;
};

// #RRGGBB with the given alpha; the bytes are taken as already premultiplied.
constexpr Color rgb(std::uint32_t hex, std::uint8_t alpha = 255) {
  return {std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex), alpha};
}
inline constexpr Color transparent{0, 0, 0, 0};
inline constexpr Color white{255, 255, 255, 255};
inline constexpr Color black{0, 0, 0, 255};

// "#RRGGBB" or "#RRGGBB/A" (A a decimal alpha) as the palette tables write them; nothing for any
// other text.
std::optional<Color> parse_color(std::string_view text);

// The straight colour that blends like `c`: each channel divided by the alpha, rounded. A channel
// above its alpha (brighter than its coverage, which only additive blending could show) is clamped
// to 255; alpha 0 gives transparent black.
StraightColor to_straight(Color c);
Color from_straight(StraightColor c);

// Each of the four channels times `f`, plus 0.5, clamped to 0..255 and truncated.
Color scaled(Color c, float f);

// The colour taken to linear light (alpha linearly), all four components times `f`, and back to
// 8-bit: the translucent wash of an accent that hovered and pressed widgets are filled with.
Color scaled_linear(Color c, float f);

// `a` moved the fraction `t` (0..1) towards `b`, channel by channel.
Color mixed(Color a, Color b, float t);

// Relative luminance of the colour's red, green and blue bytes (sRGB-linearised, 0..1).
float relative_luminance(Color c);

// Text on a coloured fill: #0C1F1C on a fill of luminance above 0.2, else white.
Color text_on_fill(Color fill);

}  // namespace tirna::platform::ui
