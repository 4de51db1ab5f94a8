/*
 * Works out the dots as plain values from a time, then paints them at the place the layout gives.
 * typing_dots keeps no state, so the same time always gives the same picture.
 */
#include "widgets/typing_dots.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {

constexpr double kCycleSeconds = 1.2;
constexpr double kStagger = 0.125;  // of a cycle between two dots
constexpr float kLiftMax = 3;

}  // namespace

std::array<TypingDot, 3> typing_dots(double seconds, bool animated, ui::Color color) {
  // The centres lie at x 4, 11 and 18 and at y 7 when at rest, so with radius 2.5 and a lift of 3
  // they stay inside 22 × 12.
  const ui::Vec2 base{4, kTypingDotsSize.y / 2 + 1};
  std::array<TypingDot, 3> dots;
  for (int k = 0; k < 3; ++k) {
    float lift = 0;
    float brightness = 0.55f;
    if (animated) {
      const double p = seconds / kCycleSeconds - kStagger * k;
      double f = std::fmod(p, 1.0);
      // fmod keeps the sign: at 0 seconds the third dot has p = -0.25, which becomes 0.75.
      if (f < 0) f += 1;
      // The first half of a cycle is the rise and fall, the second a rest. At f = 0.25 the lift is
      // 3 and the brightness 1.
      lift = kLiftMax * float(std::sin(std::numbers::pi * std::min(2 * f, 1.0)));
      brightness = 0.55f + 0.45f * lift / kLiftMax;
    }
    dots[std::size_t(k)] = {{base.x + 7.0f * float(k), base.y - lift}, lift, ui::scaled(color, brightness)};
  }
  return dots;
}

void paint_typing_dots(ui::Color color, bool animated) {
  const ui::Response r = ui::hit_area("typing-dots", kTypingDotsSize);
  // The monotonic clock in double precision: as a float, seconds since boot lose the milliseconds.
  const double seconds =
      std::chrono::duration<double>(ui::clock().now().time_since_epoch()).count();
  const ui::Painter painter = ui::Painter::window();
  for (const TypingDot& dot : typing_dots(seconds, animated, color)) {
    painter.circle_filled(r.rect.min + dot.center, kTypingDotRadius, dot.color);
  }
  if (animated) ui::keep_animating();
}

}  // namespace tirna::gui
