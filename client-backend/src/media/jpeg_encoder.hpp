#pragma once
// JPEG encoding of RGB pixels, for the photos, thumbnails and avatars this program sends.

#include "tirna/backend/media/image.hpp"
#include "tirna/common/error.hpp"

namespace tirna::backend {

enum class ChromaSampling {
  half,  // 4:2:0, for photos
  full,  // 4:4:4, for small pictures whose colour edges would blur at half resolution
};

// `rgb` must have three channels. Fails with "gui-backend-encode-jpeg-1" over the encoder's text.
common::Result<common::Bytes> encode_jpeg(const PixelView& rgb, int quality, ChromaSampling chroma);

}  // namespace tirna::backend
