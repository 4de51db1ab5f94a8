#pragma once
// What a picture becomes before it is sent: a photo is one JPEG of at most 2560 pixels on its
// longer side with a small JPEG thumbnail, and an image sent as a file gets such a thumbnail.
// Plain computations, meant for the runtime's blocking pool.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tirna/backend/media/image.hpp"
#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::backend {

inline constexpr std::uint32_t kLargestPhotoSide = 2560;
inline constexpr int kPhotoQuality = 75;
inline constexpr std::uint32_t kThumbnailBox = 160;
inline constexpr int kThumbnailQualities[] = {70, 50, 30};
inline constexpr std::size_t kLargestThumbnail = 32'768;

struct PreparedPhoto {
  common::Bytes jpeg;
  std::optional<common::Bytes> thumbnail;
};

// A picture pasted from the clipboard: RGBA rows from the top, as the window reads it.
struct ClipboardImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  common::Bytes rgba;
};

// Scaled down with Lanczos-3 to fit 2560 × 2560 when a side is longer (a side of exactly 2560 is
// kept), its thumbnail made from that, then as RGB (alpha dropped, colours kept as stored)
// encoded as JPEG of quality 75. Fails with the encoder's error ("gui-backend-encode-jpeg-1").
common::Result<PreparedPhoto> prepare_photo(const Image& image);

// The image scaled to fit 160 × 160 (enlarged when smaller) by the thumbnail reduction, as RGB
// JPEG of the first quality of 70, 50 and 30 that gives at most 32,768 bytes; none when none does.
std::optional<common::Bytes> make_thumbnail(const Image& image);

// The first width × height × 4 bytes as an RGBA picture, through prepare_photo; bytes beyond are
// ignored. A shorter buffer, or a size whose byte count overflows, fails with
// "gui-backend-prepare-clipboard-photo-1" and the buffer is released.
common::Result<PreparedPhoto> prepare_clipboard_photo(ClipboardImage image);

}  // namespace tirna::backend
