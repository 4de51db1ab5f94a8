/*
 * Gives views into pixel memory and converts them to tightly packed RGB or RGBA. Making or
 * cropping a view copies no pixels, so the memory behind it must outlive it, while the conversions
 * return pictures that own their pixels. Both conversions share one walk over the source, row by
 * row.
 */
#include "tirna/backend/media/image.hpp"

namespace tirna::backend {
namespace {

// Calls `put(out, pixel)` for every pixel of `view`, writing `out_channels` bytes each.
template <class Put>
common::Bytes convert(const PixelView& view, std::size_t out_channels, Put put) {
  common::Bytes out(static_cast<std::size_t>(view.width) * view.height * out_channels);
  std::uint8_t* to = out.data();
  for (std::uint32_t y = 0; y < view.height; ++y) {
    const std::uint8_t* from = view.row(y);
    for (std::uint32_t x = 0; x < view.width; ++x, from += view.channels, to += out_channels) put(to, from);
  }
  return out;
}

}  // namespace

PixelView view_of(const Image& image) noexcept {
  return {image.pixels.data(), image.width, image.height, image.channels,
          static_cast<std::size_t>(image.width) * image.channels};
}

PixelView crop(const PixelView& view, std::uint32_t x, std::uint32_t y, std::uint32_t width,
               std::uint32_t height) noexcept {
  // The stride stays that of the source: a 100-wide crop of a tightly packed 400-wide RGB picture
  // still steps 1200 bytes per row. Nothing is checked here, so the caller must keep the rectangle
  // inside the view.
  return {view.row(y) + static_cast<std::size_t>(x) * view.channels, width, height, view.channels, view.stride};
}

Image to_rgb(const PixelView& view) {
  // One or two channels mean grey, whose single value is repeated into all three colours.
  const bool grey = view.channels < 3;
  auto pixels = convert(view, 3, [grey](std::uint8_t* to, const std::uint8_t* from) {
    to[0] = from[0];
    to[1] = from[grey ? 0 : 1];
    to[2] = from[grey ? 0 : 2];
  });
  return {view.width, view.height, 3, std::move(pixels)};
}

DecodedImage to_rgba(const PixelView& view) {
  const bool grey = view.channels < 3;
  const bool alpha = view.channels == 2 || view.channels == 4;
  // Alpha comes last: index 1 after grey, 3 after colour. Without alpha this index goes unused.
  const std::size_t alpha_at = view.channels - 1;
  auto pixels = convert(view, 4, [=](std::uint8_t* to, const std::uint8_t* from) {
    to[0] = from[0];
    to[1] = from[grey ? 0 : 1];
    to[2] = from[grey ? 0 : 2];
    to[3] = alpha ? from[alpha_at] : 0xFF;
  });
  return {view.width, view.height, std::move(pixels)};
}

}  // namespace tirna::backend
