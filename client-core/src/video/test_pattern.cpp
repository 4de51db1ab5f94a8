/*
 * Draws moving stripe pictures for use without a real camera or screen. The picture depends on
 * nothing but the index i, which shifts the stripes.
 */
#include "tirna/core/video/test_pattern.hpp"

namespace tirna::core::video {
namespace {

// Luma is left at zero here; the callers fill it.
I420Frame flat_frame(std::uint32_t width, std::uint32_t height, std::uint8_t u, std::uint8_t v) {
  I420Frame frame;
  frame.width = width;
  frame.height = height;
  frame.y.resize(std::size_t{width} * height);
  frame.u.assign(std::size_t{width / 2} * (height / 2), u);
  frame.v.assign(frame.u.size(), v);
  return frame;
}

}  // namespace

I420Frame camera_test_frame(std::uint64_t i) {
  I420Frame frame = flat_frame(320, 240, 90, 170);
  // Stripes move 4 pixels per picture. The wrap at 320 is a whole number of 80-pixel stripe pairs,
  // so the motion shows no jump.
  const std::uint64_t offset = (4 * i) % 320;
  for (std::uint32_t c = 0; c < frame.width; ++c) {
    const std::uint8_t value = ((c + offset) / 40) % 2 == 1 ? 60 : 200;
    for (std::uint32_t r = 0; r < frame.height; ++r) frame.y[std::size_t{r} * frame.width + c] = value;
  }
  return frame;
}

I420Frame screen_test_frame(std::uint64_t i) {
  I420Frame frame = flat_frame(640, 360, 200, 100);
  const std::uint64_t offset = (3 * i) % 360;
  for (std::uint32_t r = 0; r < frame.height; ++r) {
    // At i = 10 the offset is 30, so row 0 falls in an odd stripe and gets 50.
    const std::uint8_t value = ((r + offset) / 30) % 2 == 1 ? 50 : 180;
    std::fill_n(frame.y.begin() + std::size_t{r} * frame.width, frame.width, value);
  }
  return frame;
}

}  // namespace tirna::core::video
