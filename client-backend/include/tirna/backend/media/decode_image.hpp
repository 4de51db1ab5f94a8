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
  // Beyond kPixelsFreeOfDensity pixels, at most this many pixels per byte of the file (0: no
  // bound). Decoding costs time and memory by the pixels (a progressive JPEG by the pixels times
  // its scans) while a sender pays by the bytes: a small file may not claim a huge picture.
  std::uint32_t max_pixels_per_byte = 0;
};

// Pictures up to this many pixels decode cheaply whatever their file's length.
inline constexpr std::uint64_t kPixelsFreeOfDensity = 1u << 20;
// Photos from a camera or the program's own encoder take one byte for 1 to 20 pixels, a flat
// screenshot rarely more than 30.
inline constexpr std::uint32_t kReceivedPixelsPerByte = 32;

// Pictures from others: avatars, server emoji, stickers, photos and link-preview images.
inline constexpr PictureLimits kReceivedPictureLimits{8192, 8192ull * 8192, std::numeric_limits<std::size_t>::max(),
                                                      kReceivedPixelsPerByte};
// Thumbnails inside the file references of others: what a thumbnail (160 pixels a side as the
// program makes them) may be at most.
inline constexpr PictureLimits kReceivedThumbnailLimits{1024, 1024ull * 1024, 32'768, kReceivedPixelsPerByte};
// A file the user chose to send or to make an avatar of: far larger pictures, still bounded so
// that one cannot exhaust the memory (2^28 pixels are 1 GiB as RGBA).
inline constexpr PictureLimits kChosenFileLimits{65'535, 1ull << 28, std::numeric_limits<std::size_t>::max()};

// The picture in its own layout: grey or RGB for JPEG; grey, RGB, with or without alpha for PNG
// (palettes expanded, 16-bit samples reduced to 8, a transparency chunk made alpha).
// Fails with "gui-backend-decode-image-1" when the bytes are neither JPEG nor PNG,
// "gui-backend-decode-image-2" when the file or its header's size exceeds `limits`, and
// "gui-backend-decode-image-3" over the decoder's own text when the picture is damaged. A JPEG
// decoder's warning (data that ends early, stray bytes, a broken progression) counts as damage,
// and so do more than 500 progressive scans: each scan costs a pass over the whole picture.
common::Result<Image> read_image(common::ByteView bytes, const PictureLimits& limits);

// The picture as RGBA, decoded straight into that layout; the same refusals.
common::Result<DecodedImage> decode_image(common::ByteView bytes, const PictureLimits& limits = kReceivedPictureLimits);

}  // namespace tirna::backend
