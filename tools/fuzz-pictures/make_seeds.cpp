// Writes the seed corpus of the picture readers; run by hand when the decoders change:
//   fuzz-pictures-seeds tools/fuzz-pictures/corpus
// Small pictures of every layout the decoders take: PNG in grey, grey and alpha, RGB, RGBA, a
// palette and 16-bit samples (libpng), JPEG from the program's own encoder, baseline and
// progressive JPEG from libjpeg-turbo, and a node's base64 reply holding a PNG.

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tirna/backend/media/photo.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/testing/hostile_pictures.hpp"

namespace {

using tirna::common::Bytes;
using tirna::backend::Image;

constexpr std::uint32_t kSide = 12;

void save(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A gradient with a transparent corner in `format` (a PNG_FORMAT_ value), written by libpng.
Bytes png(png_uint_32 format) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kSide;
  image.height = kSide;
  image.format = format;
  const std::size_t components = PNG_IMAGE_PIXEL_COMPONENT_SIZE(format) * PNG_IMAGE_SAMPLE_CHANNELS(format);
  std::vector<std::uint8_t> pixels(kSide * kSide * components);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
  std::vector<std::uint8_t> colormap;
  if (format & PNG_FORMAT_FLAG_COLORMAP) {
    image.colormap_entries = 16;
    colormap.resize(16 * 4);
    for (std::size_t i = 0; i < colormap.size(); ++i) colormap[i] = static_cast<std::uint8_t>(i * 17);
    for (auto& index : pixels) index %= 16;
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, colormap.empty() ? nullptr : colormap.data());
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0,
                                 colormap.empty() ? nullptr : colormap.data())) {
    std::fprintf(stderr, "libpng: %s\n", image.message);
    std::exit(1);
  }
  out.resize(size);
  return out;
}

Bytes own_jpeg() {
  Image image{kSide * 2, kSide, 3, Bytes(kSide * 2 * kSide * 3)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 5);
  auto photo = tirna::backend::prepare_photo(image);
  if (!photo) {
    std::fprintf(stderr, "%s\n", photo.error().text().c_str());
    std::exit(1);
  }
  return photo->jpeg;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  save(folder, "grey.png", png(PNG_FORMAT_GRAY));
  save(folder, "grey_alpha.png", png(PNG_FORMAT_GA));
  save(folder, "rgb.png", png(PNG_FORMAT_RGB));
  save(folder, "rgba.png", png(PNG_FORMAT_RGBA));
  save(folder, "palette.png", png(PNG_FORMAT_RGBA_COLORMAP));
  save(folder, "sixteen_bit.png", png(PNG_FORMAT_LINEAR_RGB_ALPHA));
  save(folder, "own_encoder.jpg", own_jpeg());
  save(folder, "baseline.jpg", tirna::testing::baseline_jpeg_claiming(16, 16));
  save(folder, "progressive.jpg", tirna::testing::progressive_jpeg_with_empty_scans(16, 16, 0));
  const std::string reply = "{\"image_b64\":\"" + tirna::core::to_b64(png(PNG_FORMAT_RGB)) + "\"}";
  save(folder, "node_reply.json", Bytes(reply.begin(), reply.end()));
  return 0;
}
