#include <png.h>

#include <string>

#include "decoders.hpp"

namespace tirna::backend::decoders {
namespace {

// Frees libpng's reading state on every way out; freeing it twice is harmless.
struct PngReading {
  png_image image{};
  PngReading() { image.version = PNG_IMAGE_VERSION; }
  ~PngReading() { png_image_free(&image); }
  PngReading(const PngReading&) = delete;
  PngReading& operator=(const PngReading&) = delete;
};

}  // namespace

common::Result<Image> decode_png(common::ByteView bytes, const PictureLimits& limits, Layout layout) {
  PngReading reading;
  png_image& png = reading.image;
  // Reads the chunks up to the first pixel data: the header's size is known before any pixel.
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) return common::fail(damaged(png.message));
  if (auto fits = check_size(png.width, png.height, bytes.size(), limits); !fits) return common::fail(std::move(fits.error()));
  // 8-bit samples not premultiplied; 16-bit files without colour information count as sRGB,
  // as they mostly are.
  png.format = layout == Layout::rgba ? PNG_FORMAT_RGBA : png.format & (PNG_FORMAT_FLAG_ALPHA | PNG_FORMAT_FLAG_COLOR);
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  Image image{png.width, png.height, static_cast<std::uint8_t>(PNG_IMAGE_SAMPLE_CHANNELS(png.format)), {}};
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * image.channels);
  if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) return common::fail(damaged(png.message));
  return image;
}

}  // namespace tirna::backend::decoders
