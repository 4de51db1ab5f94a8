#include <string>

#include "decoders.hpp"
#include "turbojpeg_handle.hpp"

namespace tirna::backend::decoders {

common::Result<Image> decode_jpeg(common::ByteView bytes, const PictureLimits& limits, Layout layout) {
  const TurboJpeg handle(tjInitDecompress());
  if (!handle) return common::fail(damaged(tjGetErrorStr2(nullptr)));
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) != 0) {
    return common::fail(damaged(tjGetErrorStr2(handle.get())));
  }
  if (auto fits = check_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), bytes.size(), limits);
      !fits) {
    return common::fail(std::move(fits.error()));
  }
  const bool grey = colorspace == TJCS_GRAY;
  const int format = layout == Layout::rgba ? TJPF_RGBA : grey ? TJPF_GRAY : TJPF_RGB;
  Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
              static_cast<std::uint8_t>(tjPixelSize[format]), {}};
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * image.channels);
  // A warning ends the decode: empty or broken scans would each still cost a pass over the whole
  // picture, and their result is not the picture anyway.
  constexpr int kFlags = TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING;
  if (tjDecompress2(handle.get(), bytes.data(), bytes.size(), image.pixels.data(), width, 0, height, format, kFlags) != 0) {
    return common::fail(damaged(tjGetErrorStr2(handle.get())));
  }
  return image;
}

}  // namespace tirna::backend::decoders
