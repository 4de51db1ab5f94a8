/*
 * Parses, converts and blends colours whose channels are premultiplied by alpha. Arithmetic runs
 * in double and ends in one clamping step, so results stay within 0 to 255. Most blending works on
 * the stored bytes; only the linear scaling and the luminance go through linear light.
 */
#include "tirna/platform/ui/color.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tirna::platform::ui {
namespace {

// The cast drops the fraction, so callers add 0.5 first to round to nearest.
std::uint8_t clamp_byte(double v) { return std::uint8_t(std::clamp(v, 0.0, 255.0)); }

double linear_from_byte(std::uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::uint8_t byte_from_linear(double l) {
  const double v = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
  return clamp_byte(v * 255 + 0.5);
}

}  // namespace

// Takes "#336699" or, with a decimal alpha from 0 to 255, "#336699/128"; anything left over after
// either form is refused.
std::optional<Color> parse_color(std::string_view text) {
  if (text.size() < 7 || text[0] != '#') return std::nullopt;
  std::uint32_t hex = 0;
  auto [end, ec] = std::from_chars(text.data() + 1, text.data() + 7, hex, 16);
  if (ec != std::errc() || end != text.data() + 7) return std::nullopt;
  unsigned alpha = 255;
  if (text.size() > 7) {
    if (text[7] != '/') return std::nullopt;
    auto [aend, aec] = std::from_chars(text.data() + 8, text.data() + text.size(), alpha);
    if (aec != std::errc() || aend != text.data() + text.size() || alpha > 255 || text.size() == 8) return std::nullopt;
  }
  return rgb(hex, std::uint8_t(alpha));
}

// Red 64 at alpha 128 becomes 128. The early return avoids dividing by a zero alpha.
StraightColor to_straight(Color c) {
  if (c.a == 0) return {0, 0, 0, 0};
  const auto channel = [&](std::uint8_t v) { return clamp_byte(v * 255.0 / c.a + 0.5); };
  return {channel(c.r), channel(c.g), channel(c.b), c.a};
}

Color from_straight(StraightColor c) {
  const auto channel = [&](std::uint8_t v) { return clamp_byte(v * c.a / 255.0 + 0.5); };
  return {channel(c.r), channel(c.g), channel(c.b), c.a};
}

// Alpha shrinks along with the channels, which keeps the colour premultiplied.
Color scaled(Color c, float f) {
  const auto channel = [&](std::uint8_t v) { return clamp_byte(v * double(f) + 0.5); };
  return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

// Halving a channel of 255 here gives 188, not 128, while alpha is still scaled plainly.
Color scaled_linear(Color c, float f) {
  return {byte_from_linear(linear_from_byte(c.r) * f), byte_from_linear(linear_from_byte(c.g) * f),
          byte_from_linear(linear_from_byte(c.b) * f), clamp_byte(c.a * double(f) + 0.5)};
}

Color mixed(Color a, Color b, float t) {
  const auto channel = [&](std::uint8_t x, std::uint8_t y) { return clamp_byte(x + (double(y) - x) * t + 0.5); };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

float relative_luminance(Color c) {
  const auto linear = [](std::uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return float(0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b));
}

// Grey 128 has a luminance of about 0.216 and gets the dark text; grey 120, at about 0.188, gets
// white.
Color text_on_fill(Color fill) { return relative_luminance(fill) > 0.2f ? rgb(0x0C1F1C) : white; }

}  // namespace tirna::platform::ui
