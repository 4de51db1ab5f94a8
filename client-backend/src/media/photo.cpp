/*
 * Prepares photos for sending: the picture becomes RGB, is shrunk if its longer side is over the
 * limit, and is encoded together with a small thumbnail. Clipboard pixels have their length
 * checked and then take the same path. A thumbnail that cannot be made is left out, while a failed
 * encoding of the photo itself fails the whole call.
 */
#include "tirna/backend/media/photo.hpp"

#include <algorithm>

#include "jpeg_encoder.hpp"
#include "tirna/backend/media/scaling.hpp"
#include "tirna/common/message_error.hpp"

namespace tirna::backend {
namespace {

// The picture as RGB, converted into `converted` only when it has another layout. Resampling
// treats channels apart, so dropping alpha before scaling gives the colours dropping it after would.
PixelView rgb_view(const Image& image, Image& converted) {
  if (image.channels == 3) return view_of(image);
  converted = to_rgb(view_of(image));
  return view_of(converted);
}

std::optional<common::Bytes> thumbnail_of(const PixelView& rgb) {
  const Image small = scale_thumbnail(rgb, fitted_size(rgb.width, rgb.height, kThumbnailBox));
  // Takes the first quality whose JPEG fits the size limit; a failed encoding counts like one that
  // is too large.
  for (const int quality : kThumbnailQualities) {
    auto jpeg = encode_jpeg(view_of(small), quality, ChromaSampling::full);
    if (jpeg && jpeg->size() <= kLargestThumbnail) return std::move(*jpeg);
  }
  return std::nullopt;
}

}  // namespace

common::Result<PreparedPhoto> prepare_photo(const Image& image) {
  // Declared outside the helper because `rgb` may point into it.
  Image converted;
  PixelView rgb = rgb_view(image, converted);
  Image scaled;
  if (std::max(image.width, image.height) > kLargestPhotoSide) {
    scaled = scale_lanczos3(rgb, fitted_size(image.width, image.height, kLargestPhotoSide));
    // Frees the full-size RGB copy early. `rgb` may have pointed into it, so it must be redirected
    // before its next use.
    converted = {};
    rgb = view_of(scaled);
  }
  auto thumbnail = thumbnail_of(rgb);
  auto jpeg = encode_jpeg(rgb, kPhotoQuality, ChromaSampling::half);
  if (!jpeg) return common::fail(std::move(jpeg.error()));
  return PreparedPhoto{std::move(*jpeg), std::move(thumbnail)};
}

std::optional<common::Bytes> make_thumbnail(const Image& image) {
  Image converted;
  return thumbnail_of(rgb_view(image, converted));
}

common::Result<PreparedPhoto> prepare_clipboard_photo(ClipboardImage image) {
  std::uint64_t row_bytes = 0;
  std::uint64_t length = 0;
  // A 100x50 picture needs 20000 bytes; a shorter buffer, or a product beyond 64 bits, is refused.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(image.width), 4u, &row_bytes) ||
      __builtin_mul_overflow(row_bytes, static_cast<std::uint64_t>(image.height), &length) ||
      image.rgba.size() < length) {
    return common::fail(common::message_error("gui-backend-prepare-clipboard-photo-1"));
  }
  // Cuts off surplus bytes, leaving exactly the tightly packed rows.
  image.rgba.resize(length);
  return prepare_photo(Image{image.width, image.height, 4, std::move(image.rgba)});
}

}  // namespace tirna::backend
