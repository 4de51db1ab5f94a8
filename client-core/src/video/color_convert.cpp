/*
 * Converts pictures between RGBA and I420 and shrinks them to a width limit by keeping one pixel
 * in every step. The colour sums are integer arithmetic scaled by 256, with 128 added before the
 * shift to round. Both shrinking paths take their step from step_for and cut the result to even
 * sides, since one chroma sample covers a block of 2 by 2 pixels.
 */
#include "tirna/core/video/color_convert.hpp"

#include <algorithm>

namespace tirna::core::video {
namespace {

// Divides rounding up, so the result never exceeds the limit: with a limit of 640, width 1280
// gives step 2 and 1281 gives 3. The two lower bounds prevent a division by zero and a step of
// zero.
std::uint32_t step_for(std::uint32_t width, std::uint32_t max_width) {
  const std::uint32_t limit = std::max<std::uint32_t>(max_width, 2);
  return std::max<std::uint32_t>((width + limit - 1) / limit, 1);
}

// The weights add up to 220, so black gives 16 and white gives (56100 + 128) >> 8 = 219, plus 16 =
// 235; the cast loses nothing.
std::uint8_t luma(int r, int g, int b) {
  return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

std::uint8_t clamp_byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

std::optional<I420Frame> rgba_to_i420(std::uint32_t width, std::uint32_t height, common::ByteView rgba,
                                      std::uint32_t max_width) {
  // Dividing the buffer size instead of multiplying the sides avoids overflow. The width test
  // comes first and keeps zero out of the divisor.
  if (width < 2 || height < 2 || rgba.size() / 4 / width < height) return std::nullopt;
  const std::uint32_t step = step_for(width, max_width);
  const std::uint32_t reduced_w = width / step;
  const std::uint32_t reduced_h = height / step;
  if (reduced_w < 2 || reduced_h < 2) return std::nullopt;

  I420Frame out;
  // Clearing the lowest bit makes the side even: 213 becomes 212, and the chroma width 213 / 2 =
  // 106 still matches it.
  out.width = reduced_w & ~1u;
  out.height = reduced_h & ~1u;
  const std::uint32_t chroma_w = reduced_w / 2;
  const std::uint32_t chroma_h = reduced_h / 2;
  out.y.resize(std::size_t{out.width} * out.height);
  out.u.resize(std::size_t{chroma_w} * chroma_h);
  out.v.resize(out.u.size());
  const std::size_t row_bytes = std::size_t{width} * 4;
  const std::uint8_t* pixels = rgba.data();

  for (std::uint32_t i = 0; i < out.height; ++i) {
    const std::uint8_t* row = pixels + std::size_t{i} * step * row_bytes;
    std::uint8_t* y_out = out.y.data() + std::size_t{i} * out.width;
    for (std::uint32_t j = 0; j < out.width; ++j) {
      const std::uint8_t* p = row + std::size_t{j} * step * 4;
      y_out[j] = luma(p[0], p[1], p[2]);
    }
  }
  for (std::uint32_t i = 0; i < chroma_h; ++i) {
    // Chroma averages the same four sampled pixels that gave the luma block. With step 2, chroma
    // column 1 reads source columns 4 and 6.
    const std::uint8_t* top = pixels + std::size_t{2 * i} * step * row_bytes;
    const std::uint8_t* bottom = pixels + std::size_t{2 * i + 1} * step * row_bytes;
    for (std::uint32_t j = 0; j < chroma_w; ++j) {
      const std::size_t left = std::size_t{2 * j} * step * 4;
      const std::size_t right = std::size_t{2 * j + 1} * step * 4;
      int sum[3];
      for (int c = 0; c < 3; ++c) sum[c] = top[left + c] + top[right + c] + bottom[left + c] + bottom[right + c];
      const int r = sum[0] >> 2, g = sum[1] >> 2, b = sum[2] >> 2;
      const std::size_t at = std::size_t{i} * chroma_w + j;
      // Grey cancels out, as -38 - 74 + 112 = 0, and gives 128. Pure blue gives 28688 >> 8 = 112,
      // plus 128 = 240, so the result fits a byte.
      out.u[at] = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
      out.v[at] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
  return out;
}

I420Frame scale_i420(I420Frame frame, std::uint32_t max_width) {
  const std::uint32_t step = step_for(frame.width, max_width);
  const std::uint32_t reduced_w = frame.width / step;
  const std::uint32_t reduced_h = frame.height / step;
  // A picture that already fits, or would shrink below 2 pixels on a side, comes back unchanged.
  if (step <= 1 || reduced_w < 2 || reduced_h < 2) return frame;

  I420Frame out;
  out.width = reduced_w & ~1u;
  out.height = reduced_h & ~1u;
  const std::uint32_t chroma_w = reduced_w / 2;
  const std::uint32_t chroma_h = reduced_h / 2;
  const std::uint32_t in_chroma_w = frame.width / 2;
  out.y.resize(std::size_t{out.width} * out.height);
  out.u.resize(std::size_t{chroma_w} * chroma_h);
  out.v.resize(out.u.size());
  for (std::uint32_t i = 0; i < out.height; ++i) {
    for (std::uint32_t j = 0; j < out.width; ++j) {
      out.y[std::size_t{i} * out.width + j] = frame.y[std::size_t{i} * step * frame.width + std::size_t{j} * step];
    }
  }
  for (std::uint32_t i = 0; i < chroma_h; ++i) {
    for (std::uint32_t j = 0; j < chroma_w; ++j) {
      // Chroma is picked by the same step but not averaged, unlike in rgba_to_i420.
      const std::size_t from = std::size_t{i} * step * in_chroma_w + std::size_t{j} * step;
      out.u[std::size_t{i} * chroma_w + j] = frame.u[from];
      out.v[std::size_t{i} * chroma_w + j] = frame.v[from];
    }
  }
  return out;
}

// Rows are found by stride, which may be larger than the width. For an odd width the chroma rows
// need the rounded-up half: width 5 reads samples 0 to 2.
common::Bytes i420_to_rgba(std::uint32_t width, std::uint32_t height, PlaneView y, PlaneView u, PlaneView v) {
  common::Bytes out(std::size_t{width} * height * 4);
  std::uint8_t* p = out.data();
  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* y_row = y.data + std::size_t{r} * y.stride;
    const std::uint8_t* u_row = u.data + std::size_t{r / 2} * u.stride;
    const std::uint8_t* v_row = v.data + std::size_t{r / 2} * v.stride;
    for (std::uint32_t c = 0; c < width; ++c, p += 4) {
      const int cy = 298 * (y_row[c] - 16);
      const int d = u_row[c / 2] - 128;
      const int e = v_row[c / 2] - 128;
      // Luma 235 with neutral chroma gives 65390 >> 8 = 255. With v at 240 red would reach 434,
      // hence the clamp.
      p[0] = clamp_byte((cy + 409 * e + 128) >> 8);
      p[1] = clamp_byte((cy - 100 * d - 208 * e + 128) >> 8);
      p[2] = clamp_byte((cy + 516 * d + 128) >> 8);
      p[3] = 255;
    }
  }
  return out;
}

common::Bytes i420_to_rgba(const I420Frame& frame) {
  const std::uint32_t chroma_stride = frame.width / 2;
  return i420_to_rgba(frame.width, frame.height, {frame.y.data(), frame.width}, {frame.u.data(), chroma_stride},
                      {frame.v.data(), chroma_stride});
}

}  // namespace tirna::core::video
