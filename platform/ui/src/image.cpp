/*
 * Reads and writes RGBA images as PNG through libpng's simplified interface and measures how far
 * two images differ. matches_stored_png() joins these steps: it loads the stored file, compares
 * pixel by pixel and accepts a limited share of differing pixels. Pixels take four bytes each with
 * no padding between rows, so a 10 by 5 image needs exactly 200 bytes.
 */
#include "tirna/platform/ui/image.hpp"

#include <png.h>

#include <cstdlib>

#include "tirna/common/message_error.hpp"

namespace tirna::platform::ui {

common::Result<void> write_png(const Image& image, const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGBA;
  // The size test must come first: libpng cannot know the buffer's length and would read past the
  // end of a short one.
  if (image.rgba.size() != std::size_t(image.width) * image.height * 4 ||
      !png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    return common::fail(common::message_error("gui-png-write-1", {{"e", std::string(png.message)}}));
  }
  return {};
}

common::Result<Image> read_png(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    return common::fail(common::message_error("gui-png-read-1", {{"e", std::string(png.message)}}));
  }
  // Set between the two read calls: libpng then converts whatever the file holds to RGBA, and
  // PNG_IMAGE_SIZE depends on this format.
  png.format = PNG_FORMAT_RGBA;
  Image image{int(png.width), int(png.height), std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return common::fail(common::message_error("gui-png-read-1", {{"e", message}}));
  }
  return image;
}

double ImageDifference::differing_fraction(const Image& image) const {
  const double pixels = double(image.width) * image.height;
  return pixels > 0 ? differing_pixels / pixels : 0;
}

ImageDifference compare_images(const Image& a, const Image& b, int channel_tolerance) {
  ImageDifference d;
  d.same_size = a.width == b.width && a.height == b.height && a.rgba.size() == b.rgba.size();
  if (!d.same_size) return d;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
    int largest = 0;
    // A pixel is judged by its worst channel, not the sum: gaps of 3, 0, 5 and 1 give 5, which a
    // tolerance of 5 accepts and 4 does not.
    for (int k = 0; k < 4; ++k) largest = std::max(largest, std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k])));
    d.largest_delta = std::max(d.largest_delta, largest);
    if (largest > channel_tolerance) ++d.differing_pixels;
  }
  return d;
}

bool matches_stored_png(const Image& image, const std::filesystem::path& path, int channel_tolerance,
                        double max_differing_fraction) {
  auto stored = read_png(path);
  // A file that is absent or unreadable counts as a mismatch, not as an error.
  if (!stored) return false;
  const ImageDifference d = compare_images(image, *stored, channel_tolerance);
  return d.same_size && d.differing_fraction(image) <= max_differing_fraction;
}

}  // namespace tirna::platform::ui
