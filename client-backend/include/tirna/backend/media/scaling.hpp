#pragma once
// Resampling pictures: Lanczos with 3 lobes for photos and avatars, and the thumbnail reduction in
// which every source pixel counts towards exactly one target pixel. Each channel is resampled on
// its own (alpha is not premultiplied); results are clamped and rounded to 8 bits.

#include <cstdint>

#include "tirna/backend/media/image.hpp"

namespace tirna::backend {

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The size of `width` × `height` scaled by box / (the longer side), aspect ratio kept: the longer
// side becomes `box`, the other is rounded to the nearest pixel (halves up) and is at least 1.
// An empty size stays empty.
PictureSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t box) noexcept;

// Lanczos-3, the filter widened by the reduction factor when reducing.
Image scale_lanczos3(const PixelView& view, PictureSize size);

// Along an axis that shrinks, target pixel t is the mean of the source pixels x with
// floor(x × target / source) = t; along an axis that grows, linear interpolation between the two
// nearest source pixels.
Image scale_thumbnail(const PixelView& view, PictureSize size);

}  // namespace tirna::backend
