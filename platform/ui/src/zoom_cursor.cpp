/*
 * Paints a 32 by 32 magnifying glass in memory and makes a GLFW cursor of it. picture() measures
 * how far each pixel's centre lies from the ring, the handle and the plus, and picks its colour
 * from those distances.
 */
#include "zoom_cursor.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace tirna::platform::ui::detail {

namespace {

constexpr int kSide = 32;
constexpr float kLensX = 12, kLensY = 12, kLensRadius = 8;

float distance_to_handle(float x, float y) {
  // The handle runs from the lens's edge down to the right.
  constexpr float ax = 18, ay = 18, bx = 28, by = 28;
  // Projects the point on the handle's line, clamped to its ends, which rounds them off. For
  // (29.5, 29.5) t is 1.15, cut to 1, and the distance to (28, 28) is about 2.1: just in the white
  // rim.
  const float t = std::clamp(((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) * (bx - ax) + (by - ay) * (by - ay)),
                             0.0f, 1.0f);
  return std::hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay)));
}

// Black strokes with a white rim, so the glass shows on dark and light alike.
std::array<std::uint8_t, kSide * kSide * 4> picture() {
  std::array<std::uint8_t, kSide * kSide * 4> rgba{};
  for (int py = 0; py < kSide; ++py)
    for (int px = 0; px < kSide; ++px) {
      const float x = float(px) + 0.5f, y = float(py) + 0.5f;
      const float ring = std::abs(std::hypot(x - kLensX, y - kLensY) - kLensRadius);
      const float handle = distance_to_handle(x, y);
      const bool plus = (std::abs(x - kLensX) <= 1 && std::abs(y - kLensY) <= 4) ||
                        (std::abs(y - kLensY) <= 1 && std::abs(x - kLensX) <= 4);
      std::uint8_t* p = &rgba[std::size_t(py * kSide + px) * 4];
      const auto paint = [p](std::uint8_t grey, std::uint8_t alpha) {
        p[0] = p[1] = p[2] = grey;
        p[3] = alpha;
      };
      // Black is tested first, so the rim shows only where no stroke lies. What is left inside the
      // lens gets a faint white; the rest stays transparent from the zeroed array.
      if (ring <= 1.25f || handle <= 2 || plus) paint(0, 255);
      else if (ring <= 2.25f || handle <= 3) paint(255, 255);
      else if (std::hypot(x - kLensX, y - kLensY) < kLensRadius) paint(255, 90);
    }
  return rgba;
}

}  // namespace

GLFWcursor* create_zoom_in_cursor() {
  auto pixels = picture();
  const GLFWimage image{kSide, kSide, pixels.data()};
  // The hot spot is the lens's centre, so the plus marks the point clicked.
  return glfwCreateCursor(&image, int(kLensX), int(kLensY));
}

}  // namespace tirna::platform::ui::detail
