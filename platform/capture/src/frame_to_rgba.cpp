/*
 * Turns one camera frame into RGBA with four bytes per pixel and no row padding. frame_to_rgba
 * picks a converter by pixel format; the uncompressed ones check that the data holds the whole
 * picture before they read it through raw pointers, and MJPEG is decoded by libjpeg-turbo. The
 * result is a picture, an error, or an empty optional for a frame to be skipped, which only the
 * MJPEG path gives.
 */
#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tirna/platform/capture/camera.hpp"

namespace tirna::platform::capture {
namespace {

using common::Bytes;
using common::ByteView;

std::uint8_t clamp_byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// BT.601 limited range, the integer form call video uses everywhere.
void put_yuv(std::uint8_t* out, int y, int u, int v) {
  // The factors are scaled by 256, and adding 128 before the shift rounds to nearest. With neutral
  // chroma, y = 16 gives 0 and y = 235 gives (298 * 219 + 128) >> 8 = 255; y = 255 would give 278,
  // which is why the results are clamped.
  const int c = 298 * (y - 16);
  const int d = u - 128;
  const int e = v - 128;
  out[0] = clamp_byte((c + 409 * e + 128) >> 8);
  out[1] = clamp_byte((c - 100 * d - 208 * e + 128) >> 8);
  out[2] = clamp_byte((c + 516 * d + 128) >> 8);
  out[3] = 255;
}

// Whether `rows` lines of `stride` bytes, the last needing only `row_bytes`, fit in `size`.
bool covers(std::size_t size, std::uint64_t stride, std::uint64_t rows, std::uint64_t row_bytes) {
  // A stride of 1300 with 1280 bytes needed and 480 rows takes 1300 * 479 + 1280 = 623980 bytes.
  // Testing for zero rows first keeps rows - 1 from wrapping.
  return stride >= row_bytes && (rows == 0 || stride * (rows - 1) + row_bytes <= size);
}

common::Result<std::optional<Bytes>> yuyv_to_rgba(const CameraFrame& frame) {
  const std::uint64_t row_bytes = std::uint64_t{frame.width} * 2;
  // A line length of 0 means that the rows follow each other without padding.
  const std::uint64_t stride = frame.bytes_per_line != 0 ? frame.bytes_per_line : row_bytes;
  // Two pixels share four bytes, so the width has to be even: the loop writes pixels in pairs, and
  // an odd width would run past the end of a row.
  if (frame.data.size() % 4 != 0 || frame.width % 2 != 0 ||
      !covers(frame.data.size(), stride, frame.height, row_bytes)) {
    return common::fail("the YUYV frame's " + std::to_string(frame.data.size()) + " bytes do not hold " +
                        std::to_string(frame.width) + "×" + std::to_string(frame.height) + " pixels");
  }
  Bytes out(std::size_t{frame.width} * frame.height * 4);
  std::uint8_t* p = out.data();
  for (std::uint32_t r = 0; r < frame.height; ++r) {
    const std::uint8_t* in = frame.data.data() + r * stride;
    for (std::uint32_t c = 0; c < frame.width; c += 2, in += 4, p += 8) {
      // The four bytes are Y0, U, Y1, V, so both pixels use the same chroma.
      put_yuv(p, in[0], in[1], in[3]);
      put_yuv(p + 4, in[2], in[1], in[3]);
    }
  }
  return out;
}

common::Result<std::optional<Bytes>> nv12_to_rgba(const CameraFrame& frame) {
  const std::uint64_t stride = frame.bytes_per_line != 0 ? frame.bytes_per_line : frame.width;
  const std::uint64_t luma_bytes = stride * frame.height;
  // The luma size is compared before it is subtracted, since the unsigned difference would wrap.
  // The chroma plane then needs half as many rows at the same stride.
  if (frame.width % 2 != 0 || frame.height % 2 != 0 || stride < frame.width || luma_bytes > frame.data.size() ||
      !covers(frame.data.size() - luma_bytes, stride, frame.height / 2, frame.width)) {
    return common::fail("the NV12 frame's " + std::to_string(frame.data.size()) + " bytes do not hold " +
                        std::to_string(frame.width) + "×" + std::to_string(frame.height) + " pixels");
  }
  Bytes out(std::size_t{frame.width} * frame.height * 4);
  std::uint8_t* p = out.data();
  const std::uint8_t* chroma = frame.data.data() + luma_bytes;
  for (std::uint32_t r = 0; r < frame.height; ++r) {
    const std::uint8_t* y = frame.data.data() + r * stride;
    const std::uint8_t* uv = chroma + (r / 2) * stride;
    // One U, V pair serves a 2×2 block: columns 4 and 5 both read uv[4] and uv[5], and rows 2 and
    // 3 both use chroma row 1.
    for (std::uint32_t c = 0; c < frame.width; ++c, p += 4) put_yuv(p, y[c], uv[c & ~1u], uv[c | 1u]);
  }
  return out;
}

common::Result<std::optional<Bytes>> rgb_to_rgba(const CameraFrame& frame, bool bgr) {
  const std::uint64_t row_bytes = std::uint64_t{frame.width} * 3;
  const std::uint64_t stride = frame.bytes_per_line != 0 ? frame.bytes_per_line : row_bytes;
  if (!covers(frame.data.size(), stride, frame.height, row_bytes)) {
    return common::fail("the RGB frame's " + std::to_string(frame.data.size()) + " bytes do not hold " +
                        std::to_string(frame.width) + "×" + std::to_string(frame.height) + " pixels");
  }
  Bytes out(std::size_t{frame.width} * frame.height * 4);
  std::uint8_t* p = out.data();
  for (std::uint32_t r = 0; r < frame.height; ++r) {
    const std::uint8_t* in = frame.data.data() + r * stride;
    for (std::uint32_t c = 0; c < frame.width; ++c, in += 3, p += 4) {
      // BGR differs only in that the first and third bytes change places.
      p[0] = bgr ? in[2] : in[0];
      p[1] = in[1];
      p[2] = bgr ? in[0] : in[2];
      p[3] = 255;
    }
  }
  return out;
}

struct TurboFree {
  void operator()(void* handle) const noexcept { tjDestroy(handle); }
};

common::Result<std::optional<Bytes>> mjpeg_to_rgba(const CameraFrame& frame) {
  std::unique_ptr<void, TurboFree> handle(tjInitDecompress());
  if (!handle) return common::fail(std::string("libjpeg-turbo: ") + tjGetErrorStr2(nullptr));
  auto* data = const_cast<unsigned char*>(frame.data.data());
  const auto size = static_cast<unsigned long>(frame.data.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace) != 0) {
    return common::fail(std::string("the MJPEG frame does not decode: ") + tjGetErrorStr2(handle.get()));
  }
  // A picture of another size than the stream's is a glitch of the camera: that frame is skipped.
  if (static_cast<std::uint32_t>(width) != frame.width || static_cast<std::uint32_t>(height) != frame.height) {
    return std::optional<Bytes>();
  }
  // Sized from the frame, which the test above made equal to the JPEG's own size, so the decoder's
  // output fits exactly.
  Bytes out(std::size_t{frame.width} * frame.height * 4);
  // libjpeg-turbo also returns non-zero for warnings, for example on a picture cut short, after
  // decoding what it could. Only a fatal error rejects the frame.
  if (tjDecompress2(handle.get(), data, size, out.data(), width, width * 4, height, TJPF_RGBA, 0) != 0 &&
      tjGetErrorCode(handle.get()) == TJERR_FATAL) {
    return common::fail(std::string("the MJPEG frame does not decode: ") + tjGetErrorStr2(handle.get()));
  }
  return out;
}

}  // namespace

common::Result<std::optional<Bytes>> frame_to_rgba(const CameraFrame& frame) {
  if (frame.width == 0 || frame.height == 0) return common::fail("the camera frame is empty");
  switch (frame.pixel_format) {
    case PixelFormat::Mjpeg:
      return mjpeg_to_rgba(frame);
    case PixelFormat::Yuyv:
      return yuyv_to_rgba(frame);
    case PixelFormat::Nv12:
      return nv12_to_rgba(frame);
    case PixelFormat::RawRgb:
      return rgb_to_rgba(frame, false);
    case PixelFormat::RawBgr:
      return rgb_to_rgba(frame, true);
    // Gray has no converter and ends in the error below.
    case PixelFormat::Gray:
      break;
  }
  return common::fail("the camera's pixel format is not supported");
}

}  // namespace tirna::platform::capture
