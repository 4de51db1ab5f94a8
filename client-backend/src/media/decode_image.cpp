/*
 * Decodes JPEG and PNG bytes into pixels within given limits. One shared step refuses oversized
 * input, then picks the decoder by the leading bytes, so a file's name plays no part. The two
 * public functions differ in the layout they ask for: the file's own, or RGBA. The decoders call
 * back into the size check here once they know the header's width and height.
 */
#include "tirna/backend/media/decode_image.hpp"

#include <string>

#include "decoders.hpp"
#include "tirna/common/message_error.hpp"

namespace tirna::backend {
namespace decoders {

common::Result<void> check_size(std::uint32_t width, std::uint32_t height, std::size_t file_bytes,
                                const PictureLimits& limits) {
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the pixel limit.
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  // A limit of 0 turns the density rule off, and small pictures are exempt. The division rounds
  // down: at 100 pixels per byte, a 1000-byte file may claim up to 100099 pixels, and 100100 is
  // refused.
  const bool dense_enough = limits.max_pixels_per_byte == 0 || pixels <= kPixelsFreeOfDensity ||
                            pixels / limits.max_pixels_per_byte <= file_bytes;
  if (width <= limits.max_side && height <= limits.max_side && pixels <= limits.max_pixels && dense_enough) {
    return {};
  }
  return common::fail(common::message_error(
      "gui-backend-decode-image-2", {{"width", std::to_string(width)}, {"height", std::to_string(height)}}));
}

common::Error damaged(std::string text) {
  return common::message_over("gui-backend-decode-image-3", common::Error(std::move(text)));
}

bool looks_like_jpeg(common::ByteView bytes) noexcept {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool looks_like_png(common::ByteView bytes) noexcept {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes.size() >= sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
}

}  // namespace decoders

namespace {

common::Result<Image> decode(common::ByteView bytes, const PictureLimits& limits, decoders::Layout layout) {
  if (bytes.size() > limits.max_bytes) {
    return common::fail(common::message_error("gui-backend-decode-image-4", {{"bytes", std::to_string(bytes.size())}}));
  }
  if (decoders::looks_like_jpeg(bytes)) return decoders::decode_jpeg(bytes, limits, layout);
  if (decoders::looks_like_png(bytes)) return decoders::decode_png(bytes, limits, layout);
  return common::fail(common::message_error("gui-backend-decode-image-1"));
}

}  // namespace

common::Result<Image> read_image(common::ByteView bytes, const PictureLimits& limits) {
  return decode(bytes, limits, decoders::Layout::own);
}

common::Result<DecodedImage> decode_image(common::ByteView bytes, const PictureLimits& limits) {
  auto image = decode(bytes, limits, decoders::Layout::rgba);
  if (!image) return common::fail(std::move(image.error()));
  // The rgba layout guarantees four channels, so no channel count is passed on.
  return DecodedImage{image->width, image->height, std::move(image->pixels)};
}

}  // namespace tirna::backend
