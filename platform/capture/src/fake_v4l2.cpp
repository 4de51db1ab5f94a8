/*
 * Plays the part of Video4Linux2 devices in memory, answering a capture client's ioctl requests
 * from a list of described nodes. Each open gives a device its own copy of the node and its own
 * buffers, while the log and the frame queue are shared by all devices opened from one FakeV4l2. A
 * format has to be set before buffers are requested, because their size comes from it unless the
 * node fixes a length. Pushed frames wait in the queue until a dequeue copies one into a queued
 * buffer.
 */
#include "tirna/platform/capture/fake_v4l2.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fourcc.hpp"

namespace tirna::platform::capture {

using detail::fourcc_of;
using detail::pixel_format_of;

// The mutex guards frames, and arrived is signalled after each push. Devices hold this through a
// shared_ptr, so it outlives the FakeV4l2 if a device is still open.
struct FakeV4l2::Shared {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<FakeV4l2Frame> frames;
};

namespace {

// Bytes in one unpadded line of the first plane: 640 pixels give 1280 for YUYV, 1920 for RGB and
// 640 for NV12. MJPEG has no fixed line length and gives 0.
std::uint32_t line_bytes(PixelFormat format, std::uint32_t width) {
  switch (format) {
    case PixelFormat::Yuyv:
      return width * 2;
    case PixelFormat::RawRgb:
    case PixelFormat::RawBgr:
      return width * 3;
    case PixelFormat::Nv12:
    case PixelFormat::Gray:
      return width;
    case PixelFormat::Mjpeg:
      return 0;
  }
  return 0;
}

class FakeDevice final : public V4l2Device {
 public:
  FakeDevice(FakeV4l2Node node, std::shared_ptr<FakeV4l2Log> log, std::shared_ptr<FakeV4l2::Shared> shared)
      : node_(std::move(node)), log_(std::move(log)), shared_(std::move(shared)) {}
  ~FakeDevice() override {
    std::lock_guard lock(log_->mutex);
    ++log_->closed;
  }

  // Returns 0 or a negative errno value, as callers expect from V4l2Device; a request without a
  // case gives -ENOTTY.
  int ioctl(unsigned long request, void* argument) override {
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(argument);
        *cap = {};
        cap->capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        // A node that does not capture still shows the capture bit in capabilities, so a client
        // can tell it apart only by reading device_caps.
        cap->device_caps = node_.captures ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_VIDEO_OUTPUT;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* description = static_cast<v4l2_fmtdesc*>(argument);
        // The node lists one entry per size, but this enumeration counts each pixel format once,
        // in order of first appearance.
        const auto fourccs = distinct_fourccs();
        if (description->index >= fourccs.size()) return -EINVAL;
        description->pixelformat = fourccs[description->index];
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(argument);
        std::uint32_t seen = 0;
        for (const auto& format : node_.formats) {
          if (fourcc_of(format.pixel_format) != size->pixel_format) continue;
          // The index counts only entries of the asked pixel format: with YUYV, MJPEG, YUYV in the
          // node, index 1 for YUYV gives the third entry.
          if (seen++ == size->index) {
            size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size->discrete = {format.width, format.height};
            return 0;
          }
        }
        return -EINVAL;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* interval = static_cast<v4l2_frmivalenum*>(argument);
        for (const auto& format : node_.formats) {
          // Rates are whole frames per second, given as the interval 1/rate. An index past the
          // rates ends in -EINVAL, which closes the client's enumeration.
          if (fourcc_of(format.pixel_format) == interval->pixel_format && format.width == interval->width &&
              format.height == interval->height && interval->index < format.rates.size()) {
            interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            interval->discrete = {1, format.rates[interval->index]};
            return 0;
          }
        }
        return -EINVAL;
      }
      case VIDIOC_S_FMT: {
        auto& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
        // The node must list at least one format, because the fallback takes the first.
        const auto offered = std::find_if(node_.formats.begin(), node_.formats.end(), [&](const auto& format) {
          return fourcc_of(format.pixel_format) == pix.pixelformat && format.width == pix.width &&
                 format.height == pix.height;
        });
        // Like a driver, an unknown size or format is changed to one the device has.
        const auto& chosen = offered != node_.formats.end() ? *offered : node_.formats.front();
        pix.width = chosen.width;
        pix.height = chosen.height;
        pix.pixelformat = fourcc_of(chosen.pixel_format);
        pix.bytesperline = node_.bytes_per_line.value_or(line_bytes(chosen.pixel_format, chosen.width));
        // NV12 adds half as many chroma bytes after the luma: 640×480 gives 640 * 480 * 3 / 2 =
        // 460800.
        pix.sizeimage = chosen.pixel_format == PixelFormat::Nv12 ? pix.bytesperline * chosen.height * 3 / 2
                                                                 : pix.bytesperline * chosen.height;
        // A line length of 0, as MJPEG has by default, would make empty buffers, so two bytes per
        // pixel are reserved.
        if (pix.sizeimage == 0) pix.sizeimage = chosen.width * chosen.height * 2;
        format_ = {chosen.width, chosen.height, 0, chosen.pixel_format};
        image_size_ = pix.sizeimage;
        std::lock_guard lock(log_->mutex);
        log_->set_formats.push_back(format_);
        return 0;
      }
      case VIDIOC_S_PARM: {
        const auto& frame_time = static_cast<v4l2_streamparm*>(argument)->parm.capture.timeperframe;
        std::lock_guard lock(log_->mutex);
        // The rate goes into the last logged format, so VIDIOC_S_PARM has to follow the
        // VIDIOC_S_FMT it belongs to. An interval of 1/30 is logged as 30.
        if (!log_->set_formats.empty() && frame_time.numerator != 0) {
          log_->set_formats.back().fps = frame_time.denominator / frame_time.numerator;
        }
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* request = static_cast<v4l2_requestbuffers*>(argument);
        // Replaces all buffers, so pointers from an earlier map no longer hold; a count of 0 just
        // drops them.
        buffers_.assign(request->count, common::Bytes(node_.buffer_length.value_or(image_size_)));
        queued_.assign(request->count, false);
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (buffer->index >= buffers_.size()) return -EINVAL;
        buffer->length = static_cast<std::uint32_t>(buffers_[buffer->index].size());
        // The offset only encodes the index, in steps of 4096 whatever the buffer's length, and
        // map divides it back: 8192 is buffer 2.
        buffer->m.offset = buffer->index * 4096;
        return 0;
      }
      case VIDIOC_QBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        // A buffer that is already queued is refused until a dequeue has given it back.
        if (buffer->index >= buffers_.size() || queued_[buffer->index]) return -EINVAL;
        queued_[buffer->index] = true;
        return 0;
      }
      case VIDIOC_DQBUF:
        return dequeue(*static_cast<v4l2_buffer*>(argument));
      case VIDIOC_STREAMON: {
        if (node_.fail_stream_on) return -EBUSY;
        std::lock_guard lock(log_->mutex);
        ++log_->streams_on;
        return 0;
      }
      case VIDIOC_STREAMOFF:
        return 0;
      default:
        return -ENOTTY;
    }
  }

  void* map(std::size_t length, std::int64_t offset) override {
    const auto index = static_cast<std::size_t>(offset / 4096);
    // The length must equal the one VIDIOC_QUERYBUF reported. The pointer leads straight into the
    // device's own storage, so unmap has nothing to release.
    if (index >= buffers_.size() || length != buffers_[index].size()) return nullptr;
    return buffers_[index].data();
  }

  void unmap(void*, std::size_t) override {}

  int wait_readable(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(shared_->mutex);
    // Gives 1 when a frame waits and 0 on timeout, without taking the frame. The predicate is
    // tested before sleeping, so a frame pushed earlier returns at once.
    return shared_->arrived.wait_for(lock, timeout, [&] { return !shared_->frames.empty(); }) ? 1 : 0;
  }

 private:
  std::vector<std::uint32_t> distinct_fourccs() const {
    std::vector<std::uint32_t> fourccs;
    for (const auto& format : node_.formats) {
      const std::uint32_t fourcc = fourcc_of(format.pixel_format);
      if (std::find(fourccs.begin(), fourccs.end(), fourcc) == fourccs.end()) fourccs.push_back(fourcc);
    }
    return fourccs;
  }

  // Moves the oldest frame into the lowest-numbered queued buffer. The buffer is looked for first,
  // so that a call failing with -EINVAL does not lose a frame; an empty queue gives -EAGAIN.
  int dequeue(v4l2_buffer& buffer) {
    const auto free = std::find(queued_.begin(), queued_.end(), true);
    if (free == queued_.end()) return -EINVAL;
    FakeV4l2Frame frame;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->frames.empty()) return -EAGAIN;
      frame = std::move(shared_->frames.front());
      shared_->frames.pop_front();
    }
    const auto index = static_cast<std::uint32_t>(free - queued_.begin());
    *free = false;
    auto& storage = buffers_[index];
    // Clears what a longer earlier frame left behind; the copy then stops at the end of the
    // shorter of frame and buffer.
    std::fill(storage.begin(), storage.end(), 0);
    std::copy_n(frame.bytes.begin(), std::min(frame.bytes.size(), storage.size()), storage.begin());
    buffer.index = index;
    // This can exceed the buffer's length, since it defaults to the whole frame size even when the
    // copy was cut, so the reader has to limit it.
    buffer.bytesused = frame.bytes_used.value_or(static_cast<std::uint32_t>(frame.bytes.size()));
    buffer.flags = frame.damaged ? V4L2_BUF_FLAG_ERROR : 0;
    return 0;
  }

  FakeV4l2Node node_;
  std::shared_ptr<FakeV4l2Log> log_;
  std::shared_ptr<FakeV4l2::Shared> shared_;
  CameraFormat format_;
  std::uint32_t image_size_ = 0;
  std::vector<common::Bytes> buffers_;
  std::vector<bool> queued_;
};

}  // namespace

FakeV4l2::FakeV4l2(std::vector<FakeV4l2Node> nodes)
    : nodes_(std::move(nodes)), log_(std::make_shared<FakeV4l2Log>()), shared_(std::make_shared<Shared>()) {}

void FakeV4l2::push_frame(FakeV4l2Frame frame) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->frames.push_back(std::move(frame));
  }
  // All waiters are woken because several devices may wait on the one queue; those that find it
  // empty again go back to sleep.
  shared_->arrived.notify_all();
}

std::vector<std::string> FakeV4l2::list() {
  std::vector<std::string> paths;
  for (const auto& node : nodes_) paths.push_back(node.path);
  return paths;
}

common::Result<std::unique_ptr<V4l2Device>> FakeV4l2::open(const std::string& path) {
  for (const auto& node : nodes_) {
    if (node.path == path) return std::unique_ptr<V4l2Device>(std::make_unique<FakeDevice>(node, log_, shared_));
  }
  return common::fail(path + ": No such file or directory");
}

}  // namespace tirna::platform::capture
