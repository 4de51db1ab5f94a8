#pragma once
// Pictures for the media tests, made and read back with libpng and libjpeg-turbo directly, so
// the fixtures and the checks do not go through the code under test.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tirna/backend/media/image.hpp"
#include "tirna/common/bytes.hpp"

namespace tirna::backend::testing {

// A picture of `channels` channels whose pixel (x, y) is `colour(x, y)` (its first `channels` values).
using Colour = std::array<std::uint8_t, 4>;
Image picture(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
              const std::function<Colour(std::uint32_t, std::uint32_t)>& colour);
Image solid(std::uint32_t width, std::uint32_t height, std::uint8_t channels, Colour colour);

// PNG files of an image's layout (1 to 4 channels, 8-bit), written by libpng.
common::Bytes png_of(const Image& image);
// A PNG of chunks built by hand: the signature, an IHDR with these fields, then `idat` (deflated
// scanlines) and IEND, each chunk with its CRC.
common::Bytes handmade_png(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
                           const common::Bytes& scanlines);

// A JPEG of an RGB or grey image (quality 90, 4:4:4), by libjpeg-turbo.
common::Bytes jpeg_of(const Image& image);
// A JPEG whose frame header states `width` × `height`, its data that of a 16 × 16 picture.
common::Bytes jpeg_claiming(std::uint16_t width, std::uint16_t height);

struct JpegFacts {
  int width = 0;
  int height = 0;
  int subsampling = -1;  // a TJSAMP value
  int first_luma_step = 0;  // the first value of the first quantisation table
  Image rgb;
};
// Read with libjpeg-turbo; the test fails when the bytes are not a JPEG.
JpegFacts read_jpeg(const common::Bytes& jpeg);

// The quantisation step the standard scaling of quality `quality` gives the luminance DC value.
int luma_step_of_quality(int quality);

// The largest difference of one channel value between two images of one size and layout.
int largest_difference(const Image& a, const Image& b);

// The bytes of `text`.
common::Bytes bytes_of(const std::string& text);

}  // namespace tirna::backend::testing
