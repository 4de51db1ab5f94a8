
/*
 * Opens the first node that can capture and streams frames from it through memory-mapped buffers.
 * Opening lists the formats, chooses one, sets it and maps the buffers; start then queues them all
 * and turns the stream on, and only after that can next_frame deliver. Buffers pass back and forth
 * between driver and camera: a frame is a view into a mapped buffer, which the camera keeps until
 * the following next_frame call. All device access goes through V4l2Device, whose calls report
 * failure as negative errno values.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "fourcc.hpp"
#include "tirna/platform/capture/v4l2.hpp"

namespace tirna::platform::capture {

using detail::fourcc_of;
using detail::pixel_format_of;
namespace {

// The number asked for; the driver may grant another, and map_buffers goes by what it grants.
constexpr std::uint32_t kBufferCount = 4;

common::Error call_failure(std::string_view call, int code) {
  return common::Error(std::string(call) + ": " + std::strerror(-code));
}

// The interval is seconds per frame, so the rate is its inverse, rounded down: 1/30 gives 30 and
// 1001/30000 gives 29. A zero numerator gives 0, the value for an unknown rate.
std::uint32_t fps_of(const v4l2_fract& interval) {
  return interval.numerator == 0 ? 0 : interval.denominator / interval.numerator;
}

// The highest frame rate the device gives at a size: its discrete rates, or the fastest step.
std::vector<std::uint32_t> rates_at(V4l2Device& device, std::uint32_t fourcc, std::uint32_t width,
                                    std::uint32_t height) {
  std::vector<std::uint32_t> rates;
  for (std::uint32_t index = 0;; ++index) {
    v4l2_frmivalenum interval{};
    interval.index = index;
    interval.pixel_format = fourcc;
    interval.width = width;
    interval.height = height;
    // An enumeration ends when the device refuses the first index past its end; any other failure
    // ends it the same way.
    if (device.ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0) break;
    if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      rates.push_back(fps_of(interval.discrete));
    } else {
      // The shortest interval is the highest rate. One stepwise answer describes the whole range,
      // so there is no further index to ask for.
      rates.push_back(fps_of(interval.stepwise.min));
      break;
    }
  }
  // A size without known rates is still offered, with rate 0, and open_with then leaves the rate
  // alone.
  if (rates.empty()) rates.push_back(0);
  return rates;
}

// Makes a flat list with one entry for each pixel format, size and rate, in the device's order.
// That order matters to choose, which takes the first match.
std::vector<CameraFormat> list_formats(V4l2Device& device) {
  std::vector<CameraFormat> formats;
  for (std::uint32_t index = 0;; ++index) {
    v4l2_fmtdesc description{};
    description.index = index;
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device.ioctl(VIDIOC_ENUM_FMT, &description) < 0) break;
    const auto pixel_format = pixel_format_of(description.pixelformat);
    // An unknown code only skips this format; the ones after it may still be usable.
    if (!pixel_format) continue;
    for (std::uint32_t size_index = 0;; ++size_index) {
      v4l2_frmsizeenum size{};
      size.index = size_index;
      size.pixel_format = description.pixelformat;
      if (device.ioctl(VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
      // A stepwise range stands for its largest size.
      const bool discrete = size.type == V4L2_FRMSIZE_TYPE_DISCRETE;
      const std::uint32_t width = discrete ? size.discrete.width : size.stepwise.max_width;
      const std::uint32_t height = discrete ? size.discrete.height : size.stepwise.max_height;
      for (const std::uint32_t fps : rates_at(device, description.pixelformat, width, height)) {
        formats.push_back({width, height, fps, *pixel_format});
      }
      if (!discrete) break;
    }
  }
  return formats;
}

std::optional<CameraFormat> choose(const std::vector<CameraFormat>& formats, const FormatRequest& request) {
  switch (request.kind) {
    case FormatRequest::Kind::Exact:
      // An exact request is not looked up in the list; the device's answer to VIDIOC_S_FMT decides
      // whether it can be had.
      return request.format;
    case FormatRequest::Kind::FirstAccepted:
      for (const auto& format : formats) {
        if (is_accepted(format.pixel_format)) return format;
      }
      return std::nullopt;
    case FormatRequest::Kind::HighestFrameRate: {
      std::optional<CameraFormat> best;
      for (const auto& format : formats) {
        // The strict comparison keeps the earliest among equal rates: of 30, 60, 60 the second
        // entry wins.
        if (is_accepted(format.pixel_format) && (!best || format.fps > best->fps)) best = format;
      }
      return best;
    }
  }
  return std::nullopt;
}

class V4l2Camera final : public Camera {
 public:
  explicit V4l2Camera(std::unique_ptr<V4l2Device> device) : device_(std::move(device)) {}

  // Undoes the setup in reverse: stop, unmap, free. Unmapping comes before freeing because a
  // driver may refuse to free buffers that are still mapped. It also serves a half-finished
  // open_with, since buffers_ holds just the mappings that succeeded.
  ~V4l2Camera() override {
    if (streaming_) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      device_->ioctl(VIDIOC_STREAMOFF, &type);
    }
    for (const auto& buffer : buffers_) device_->unmap(buffer.start, buffer.length);
    if (!buffers_.empty()) {
      // The count stays 0, which tells VIDIOC_REQBUFS to free the buffers.
      v4l2_requestbuffers release{};
      release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      release.memory = V4L2_MEMORY_MMAP;
      device_->ioctl(VIDIOC_REQBUFS, &release);
    }
  }

  common::Result<void> open_with(const FormatRequest& request) {
    const auto chosen = choose(list_formats(*device_), request);
    if (!chosen) return common::fail("the camera offers no usable format");
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = chosen->width;
    format.fmt.pix.height = chosen->height;
    format.fmt.pix.pixelformat = fourcc_of(chosen->pixel_format);
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (const int code = device_->ioctl(VIDIOC_S_FMT, &format); code < 0)
      return common::fail(call_failure("VIDIOC_S_FMT", code));
    // A driver may report success and yet change the request to something it supports, so the
    // values it wrote back are compared with the chosen ones.
    if (format.fmt.pix.width != chosen->width || format.fmt.pix.height != chosen->height ||
        format.fmt.pix.pixelformat != fourcc_of(chosen->pixel_format)) {
      return common::fail("the camera does not take the format " + std::to_string(chosen->width) + "×" +
                          std::to_string(chosen->height));
    }
    format_ = *chosen;
    // Taken from the driver's reply, because it may pad its lines beyond the width.
    bytes_per_line_ = format.fmt.pix.bytesperline;
    if (chosen->fps != 0) {
      // Not every driver sets a rate; the camera then keeps its own.
      v4l2_streamparm rate{};
      rate.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      rate.parm.capture.timeperframe = {1, chosen->fps};
      device_->ioctl(VIDIOC_S_PARM, &rate);
    }
    return map_buffers();
  }

  CameraFormat format() const override { return format_; }

  common::Result<std::vector<CameraFormat>> formats() override { return list_formats(*device_); }

  common::Result<void> start() override {
    // The driver can fill only buffers that are queued, so all of them are handed over before the
    // stream starts.
    for (std::uint32_t index = 0; index < buffers_.size(); ++index) {
      if (auto queued = queue(index); !queued) return queued;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (const int code = device_->ioctl(VIDIOC_STREAMON, &type); code < 0) {
      return common::fail(call_failure("VIDIOC_STREAMON", code));
    }
    // Set only once the stream runs, so the destructor does not stop one that failed to start.
    streaming_ = true;
    return {};
  }

  common::Result<std::optional<CameraFrame>> next_frame(std::chrono::milliseconds timeout) override {
    // Hands the previous frame's buffer back to the driver, which may overwrite it from here on,
    // so the view returned by the last call must no longer be used.
    if (held_) {
      const std::uint32_t index = *held_;
      held_.reset();
      if (auto queued = queue(index); !queued) return common::fail(queued.error());
    }
    const int ready = device_->wait_readable(timeout);
    // A timeout and a wait interrupted by a signal both mean no frame yet, not a failure; the
    // caller can simply call again.
    if (ready == -EINTR || ready == 0) return std::optional<CameraFrame>();
    if (ready < 0) return common::fail(call_failure("select", ready));
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (const int code = device_->ioctl(VIDIOC_DQBUF, &buffer); code < 0) {
      if (code == -EAGAIN) return std::optional<CameraFrame>();
      return common::fail(call_failure("VIDIOC_DQBUF", code));
    }
    if (buffer.index >= buffers_.size()) return common::fail("the camera returned an unknown buffer");
    // Noted before the damage test, so that a skipped buffer is also requeued by the next call.
    // Otherwise each damaged frame would cost the stream a buffer.
    held_ = buffer.index;
    // A buffer the driver marks as damaged is skipped, like one that never came.
    if (buffer.flags & V4L2_BUF_FLAG_ERROR) return std::optional<CameraFrame>();
    const Mapped& mapped = buffers_[buffer.index];
    // The driver's byte count is limited to the mapped length, so the view cannot run past the
    // mapping.
    const std::size_t used = std::min<std::size_t>(buffer.bytesused, mapped.length);
    return std::optional<CameraFrame>(
        CameraFrame{format_.pixel_format, format_.width, format_.height,
                    format_.pixel_format == PixelFormat::Mjpeg ? 0 : bytes_per_line_,
                    common::ByteView(static_cast<const std::uint8_t*>(mapped.start), used)});
  }

 private:
  struct Mapped {
    void* start;
    std::size_t length;
  };

  // Asks for buffers, then looks up the length and offset of each and maps it. Each mapping is
  // recorded at once, so if a later one fails, the destructor still releases the earlier ones.
  common::Result<void> map_buffers() {
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (const int code = device_->ioctl(VIDIOC_REQBUFS, &request); code < 0) {
      return common::fail(call_failure("VIDIOC_REQBUFS", code));
    }
    if (request.count == 0) return common::fail("the camera gave no buffers");
    for (std::uint32_t index = 0; index < request.count; ++index) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = index;
      if (const int code = device_->ioctl(VIDIOC_QUERYBUF, &buffer); code < 0) {
        return common::fail(call_failure("VIDIOC_QUERYBUF", code));
      }
      void* start = device_->map(buffer.length, buffer.m.offset);
      if (start == nullptr) return common::fail("the camera's buffer cannot be mapped");
      buffers_.push_back({start, buffer.length});
    }
    return {};
  }

  // Gives one buffer to the driver; its contents must not be read until VIDIOC_DQBUF returns it.
  common::Result<void> queue(std::uint32_t index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    if (const int code = device_->ioctl(VIDIOC_QBUF, &buffer); code < 0)
      return common::fail(call_failure("VIDIOC_QBUF", code));
    return {};
  }

  std::unique_ptr<V4l2Device> device_;
  CameraFormat format_;
  std::uint32_t bytes_per_line_ = 0;
  std::vector<Mapped> buffers_;
  // The dequeued buffer that the camera still holds, whether its frame was returned or skipped;
  // empty when there is none to requeue.
  std::optional<std::uint32_t> held_;
  bool streaming_ = false;
};

bool captures_video(V4l2Device& device) {
  v4l2_capability capability{};
  if (device.ioctl(VIDIOC_QUERYCAP, &capability) < 0) return false;
  // capabilities covers the whole physical device, which can have several nodes, while device_caps
  // covers just this one and is valid only if V4L2_CAP_DEVICE_CAPS is set. This rules out, for
  // example, a webcam's metadata node.
  const std::uint32_t caps =
      (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

class V4l2Cameras final : public Cameras {
 public:
  explicit V4l2Cameras(std::shared_ptr<V4l2Nodes> nodes) : nodes_(std::move(nodes)) {}

  common::Result<std::unique_ptr<Camera>> open_first(const FormatRequest& request) override {
    for (const auto& path : nodes_->list()) {
      auto device = nodes_->open(path);
      if (!device || !captures_video(**device)) continue;
      auto camera = std::make_unique<V4l2Camera>(std::move(*device));
      // The first node that captures decides: if it cannot be opened with the request, its error
      // is returned and no later node is tried. Nodes that fail to open or do not capture were
      // passed over above.
      if (auto opened = camera->open_with(request); !opened) return common::fail(opened.error());
      return std::unique_ptr<Camera>(std::move(camera));
    }
    return common::fail("no camera found");
  }

 private:
  std::shared_ptr<V4l2Nodes> nodes_;
};

}  // namespace

std::shared_ptr<Cameras> v4l2_cameras(std::shared_ptr<V4l2Nodes> nodes) {
  return std::make_shared<V4l2Cameras>(std::move(nodes));
}

}  // namespace tirna::platform::capture
