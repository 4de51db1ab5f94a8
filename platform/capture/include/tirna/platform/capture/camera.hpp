#pragma once
// The camera as call video uses it: the first camera of the system, opened at one format, giving
// frames in its own pixel format until it is closed, and the conversion of those frames to RGBA.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::platform::capture {

enum class PixelFormat : std::uint8_t { Mjpeg, Yuyv, Nv12, Gray, RawRgb, RawBgr };

// The formats call video converts; GRAY is not among them.
constexpr bool is_accepted(PixelFormat format) { return format != PixelFormat::Gray; }

struct CameraFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
  PixelFormat pixel_format = PixelFormat::Mjpeg;
  friend bool operator==(const CameraFormat&, const CameraFormat&) = default;
};

struct FormatRequest {
  enum class Kind {
    FirstAccepted,     // the first format the camera lists in an accepted pixel format
    Exact,             // exactly `format`
    HighestFrameRate,  // the accepted format with the highest frame rate
  };
  Kind kind = Kind::FirstAccepted;
  CameraFormat format;
};

// One delivered frame. The bytes are the driver's buffer and stay valid until the next
// next_frame call or until the camera is closed.
struct CameraFrame {
  PixelFormat pixel_format;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bytes_per_line;  // 0 when the format has none (MJPEG)
  common::ByteView data;         // the bytes the driver filled
};

class Camera {
 public:
  virtual ~Camera() = default;
  virtual CameraFormat format() const = 0;
  // Every format the camera offers in a pixel format of PixelFormat, in the camera's order.
  virtual common::Result<std::vector<CameraFormat>> formats() = 0;
  virtual common::Result<void> start() = 0;
  // Waits at most `timeout` for a frame; nothing when none came in that time.
  virtual common::Result<std::optional<CameraFrame>> next_frame(std::chrono::milliseconds timeout) = 0;
};

class Cameras {
 public:
  virtual ~Cameras() = default;
  // Opens the system's first camera (closing it is dropping it).
  virtual common::Result<std::unique_ptr<Camera>> open_first(const FormatRequest& request) = 0;
};

// Converts a frame to RGBA rows without padding (alpha 255), reading only inside its bytes: YUYV
// and raw RGB/BGR must cover width × height at their line length, NV12 its two planes (padding
// beyond is allowed), MJPEG must decode. Nothing (the frame is dropped) for an MJPEG picture
// whose decoded size differs from the frame's format.
common::Result<std::optional<common::Bytes>> frame_to_rgba(const CameraFrame& frame);

}  // namespace tirna::platform::capture
