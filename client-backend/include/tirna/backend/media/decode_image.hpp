#pragma once
// Decoding JPEG and PNG pictures, the format told by the content alone (never by a name or a
// type). The header is read first: a picture larger than the caller's limits is refused before
// any of its pixels are decoded, so a small file cannot make the decoder allocate gigabytes.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "tirna/backend/media/image.hpp"
#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::backend {

struct PictureLimits {
  std::uint32_t max_side;    // width and height each at most this
  std::uint64_t max_pixels;  // width × height at most this
  std::size_t max_bytes;     // the file at most this long
};

// Pictures from others: avatars, server emoji, stickers, photos and link-preview images.
inline constexpr PictureLimits kReceivedPictureLimits{8192, 8192ull * 8192, std::numeric_limits<std::size_t>::max()};
// Thumbnails inside the file references of others: the size a thumbnail may have.
inline constexpr PictureLimits kReceivedThumbnailLimits{8192, 8192ull * 8192, 32'768};
// A file the user chose to send or to make an avatar of: far larger pictures, still bounded so
// that one cannot exhaust the memory (2^28 pixels are 1 GiB as RGBA).
inline constexpr PictureLimits kChosenFileLimits{65'535, 1ull << 28, std::numeric_limits<std::size_t>::max()};

// The picture in its own layout: grey or RGB for JPEG; grey, RGB, with or without alpha for PNG
// (palettes expanded, 16-bit samples reduced to 8, a transparency chunk made alpha).
// Fails with "gui-backend-decode-image-1" when the bytes are neither JPEG nor PNG,
// "gui-backend-decode-image-2" when the file or its header's size exceeds `limits`, and
// "gui-backend-decode-image-3" over the decoder's own text when the picture is damaged. JPEG
// data that ends early or has stray bytes is decoded as far as it goes, as other viewers do.
common::Result<Image> read_image(common::ByteView bytes, const PictureLimits& limits);

// The picture as RGBA, decoded straight into that layout; the same refusals.
common::Result<DecodedImage> decode_image(common::ByteView bytes, const PictureLimits& limits = kReceivedPictureLimits);

}  // namespace tirna::backend
