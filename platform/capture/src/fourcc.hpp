/*
 * Maps pixel formats to their Video4Linux2 codes and back. The reverse lookup runs the forward
 * mapping over a list of formats, so a new format has to be added to both the switch and that
 * list.
 */
#pragma once
// The Video4Linux2 codes of the pixel formats.

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>

#include "tirna/platform/capture/camera.hpp"

namespace tirna::platform::capture::detail {

inline std::uint32_t fourcc_of(PixelFormat format) {
  switch (format) {
    case PixelFormat::Mjpeg:
      return V4L2_PIX_FMT_MJPEG;
    case PixelFormat::Yuyv:
      return V4L2_PIX_FMT_YUYV;
    case PixelFormat::Nv12:
      return V4L2_PIX_FMT_NV12;
    case PixelFormat::Gray:
      return V4L2_PIX_FMT_GREY;
    case PixelFormat::RawRgb:
      return V4L2_PIX_FMT_RGB24;
    case PixelFormat::RawBgr:
      return V4L2_PIX_FMT_BGR24;
  }
  return 0;
}

// A code without a PixelFormat gives nullopt, which lets a format listing skip it.
inline std::optional<PixelFormat> pixel_format_of(std::uint32_t fourcc) {
  for (const auto format : {PixelFormat::Mjpeg, PixelFormat::Yuyv, PixelFormat::Nv12, PixelFormat::Gray,
                            PixelFormat::RawRgb, PixelFormat::RawBgr}) {
    if (fourcc_of(format) == fourcc) return format;
  }
  return std::nullopt;
}

}  // namespace tirna::platform::capture::detail
