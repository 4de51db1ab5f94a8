#pragma once
// The two picture decoders behind read_image and decode_image. Each reads the header, checks the
// size against the limits, and only then allocates and decodes.

#include <cstdint>

#include "tirna/backend/media/decode_image.hpp"

namespace tirna::backend::decoders {

enum class Layout {
  own,   // the layout the file has (grey or colour, with alpha when it has one)
  rgba,  // always four channels
};

// "gui-backend-decode-image-2" when the size exceeds the limits, or a file of `file_bytes`
// bytes claims more pixels than they may carry.
common::Result<void> check_size(std::uint32_t width, std::uint32_t height, std::size_t file_bytes,
                                const PictureLimits& limits);

// "gui-backend-decode-image-3" over the decoder's own text.
common::Error damaged(std::string text);

bool looks_like_jpeg(common::ByteView bytes) noexcept;
bool looks_like_png(common::ByteView bytes) noexcept;

common::Result<Image> decode_jpeg(common::ByteView bytes, const PictureLimits& limits, Layout layout);
common::Result<Image> decode_png(common::ByteView bytes, const PictureLimits& limits, Layout layout);

}  // namespace tirna::backend::decoders
