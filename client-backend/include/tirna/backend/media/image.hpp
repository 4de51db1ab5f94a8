#pragma once
// Pixels as the backend hands them around: a decoded picture in the layout its file had, and the
// RGBA form the window makes textures from.

#include <cstddef>
#include <cstdint>

#include "tirna/common/bytes.hpp"

namespace tirna::backend {

// 8-bit pixels of 1 (grey), 2 (grey and alpha), 3 (RGB) or 4 (RGBA) channels, rows from the
// top, each exactly width × channels bytes, alpha not premultiplied.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 0;
  common::Bytes pixels;
};

// What an image event carries: red, green, blue and alpha (not premultiplied) per pixel, rows
// from the top; `rgba` holds exactly width × height × 4 bytes.
struct DecodedImage {
  std::size_t width = 0;
  std::size_t height = 0;
  common::Bytes rgba;
};

// Pixels in place: `channels` bytes per pixel, rows `stride` bytes apart. A crop is a view that
// starts inside another one.
struct PixelView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 0;
  std::size_t stride = 0;

  const std::uint8_t* row(std::uint32_t y) const noexcept { return data + static_cast<std::size_t>(y) * stride; }
};

PixelView view_of(const Image& image) noexcept;

// The `width` × `height` part of `view` whose top left pixel is (x, y); it must lie inside.
PixelView crop(const PixelView& view, std::uint32_t x, std::uint32_t y, std::uint32_t width,
               std::uint32_t height) noexcept;

// The view as RGB: alpha dropped (colour values kept as stored), grey spread to all three.
Image to_rgb(const PixelView& view);

// The view as RGBA: opaque where the picture has no alpha, grey spread to all three colours.
DecodedImage to_rgba(const PixelView& view);

}  // namespace tirna::backend
