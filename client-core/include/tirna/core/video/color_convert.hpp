#pragma once
// The colour conversions of call video, with the BT.601 limited-range integer formulas both ends
// of a call use, so a picture converts the same on every client.

#include <cstdint>
#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/core/video/video_source.hpp"

namespace tirna::core::video {

// RGBA rows without padding (at least width·height·4 bytes) to I420 reduced by the integer step
// ceil(width / max(max_width, 2)): every step-th pixel is kept, no filtering; each chroma sample
// averages the four kept pixels of its 2×2 block. Output sides are rounded down to even. Nothing
// for sides below 2 before or after the reduction, or too few bytes.
std::optional<I420Frame> rgba_to_i420(std::uint32_t width, std::uint32_t height, common::ByteView rgba,
                                      std::uint32_t max_width);

// Reduces by the step ceil(width / max(max_width, 2)), keeping every step-th sample of each plane;
// the frame passes unchanged when the step is 1 or a reduced side would fall below 2.
I420Frame scale_i420(I420Frame frame, std::uint32_t max_width);

struct PlaneView {
  const std::uint8_t* data;
  std::uint32_t stride;
};

// RGBA (alpha 255, rows packed) from I420 planes with strides: the Y plane holds height rows, each
// chroma plane (height + 1) / 2 rows; row r reads chroma row r / 2.
common::Bytes i420_to_rgba(std::uint32_t width, std::uint32_t height, PlaneView y, PlaneView u, PlaneView v);

// The packed frame of a source as RGBA.
common::Bytes i420_to_rgba(const I420Frame& frame);

}  // namespace tirna::core::video
