#include "media_test_support.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tirna/testing/hostile_pictures.hpp"

namespace tirna::backend::testing {

Image picture(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
              const std::function<Colour(std::uint32_t, std::uint32_t)>& colour) {
  Image image{width, height, channels, common::Bytes(static_cast<std::size_t>(width) * height * channels)};
  std::uint8_t* at = image.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Colour c = colour(x, y);
      for (std::uint8_t k = 0; k < channels; ++k) *at++ = c[k];
    }
  }
  return image;
}

Image solid(std::uint32_t width, std::uint32_t height, std::uint8_t channels, Colour colour) {
  return picture(width, height, channels, [colour](std::uint32_t, std::uint32_t) { return colour; });
}

common::Bytes png_of(const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = static_cast<png_uint_32>(image.channels - 1);  // grey, GA, RGB, RGBA
  png_alloc_size_t size = 0;
  EXPECT_NE(png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr), 0) << png.message;
  common::Bytes out(size);
  EXPECT_NE(png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr), 0) << png.message;
  out.resize(size);
  return out;
}

namespace {

void put_u32(common::Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_chunk(common::Bytes& out, const char* kind, const common::Bytes& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t body = out.size();
  out.insert(out.end(), kind, kind + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + body, static_cast<uInt>(out.size() - body))));
}

}  // namespace

common::Bytes handmade_png(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
                           const common::Bytes& scanlines) {
  common::Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  common::Bytes header;
  put_u32(header, width);
  put_u32(header, height);
  header.insert(header.end(), {bit_depth, colour_type, 0, 0, 0});
  put_chunk(out, "IHDR", header);
  uLongf packed_size = compressBound(static_cast<uLong>(scanlines.size()));
  common::Bytes packed(packed_size);
  EXPECT_EQ(compress(packed.data(), &packed_size, scanlines.data(), static_cast<uLong>(scanlines.size())), Z_OK);
  packed.resize(packed_size);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

common::Bytes jpeg_of(const Image& image) {
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int format = image.channels == 1 ? TJPF_GRAY : TJPF_RGB;
  const int sampling = image.channels == 1 ? TJSAMP_GRAY : TJSAMP_444;
  EXPECT_EQ(tjCompress2(handle, image.pixels.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
                        format, &out, &size, sampling, 90, 0),
            0)
      << tjGetErrorStr2(handle);
  common::Bytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

common::Bytes jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  return tirna::testing::baseline_jpeg_claiming(width, height);
}

JpegFacts read_jpeg(const common::Bytes& jpeg) {
  JpegFacts facts;
  tjhandle handle = tjInitDecompress();
  int colorspace = 0;
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &facts.width, &facts.height, &facts.subsampling,
                          &colorspace) != 0) {
    ADD_FAILURE() << "not a JPEG: " << tjGetErrorStr2(handle);
    tjDestroy(handle);
    return facts;
  }
  facts.rgb = Image{static_cast<std::uint32_t>(facts.width), static_cast<std::uint32_t>(facts.height), 3,
                    common::Bytes(static_cast<std::size_t>(facts.width) * facts.height * 3)};
  EXPECT_EQ(tjDecompress2(handle, jpeg.data(), jpeg.size(), facts.rgb.pixels.data(), facts.width, 0, facts.height,
                          TJPF_RGB, 0),
            0)
      << tjGetErrorStr2(handle);
  tjDestroy(handle);
  for (std::size_t i = 2; i + 5 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB) {  // length, precision and table id, then 64 steps
      facts.first_luma_step = jpeg[i + 5];
      break;
    }
  }
  return facts;
}

int luma_step_of_quality(int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  return std::clamp((16 * scale + 50) / 100, 1, 255);
}

int largest_difference(const Image& a, const Image& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.pixels.size(), b.pixels.size());
  int largest = 0;
  for (std::size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i) {
    largest = std::max(largest, std::abs(int{a.pixels[i]} - int{b.pixels[i]}));
  }
  return largest;
}

common::Bytes bytes_of(const std::string& text) { return common::Bytes(text.begin(), text.end()); }

}  // namespace tirna::backend::testing
