#pragma once
// An in-memory Video4Linux2 device layer for tests: nodes with a list of formats that take
// frames pushed by the test, through the same ioctls, mmap and select as a real camera.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/platform/capture/camera.hpp"
#include "tirna/platform/capture/v4l2.hpp"

namespace tirna::platform::capture {

struct FakeV4l2Frame {
  common::Bytes bytes;
  // What the driver claims it filled; the size of `bytes` when absent.
  std::optional<std::uint32_t> bytes_used;
  bool damaged = false;
};

struct FakeV4l2Node {
  std::string path;
  bool captures = true;
  // One entry per (pixel format, size), its frame rates in order.
  struct Format {
    PixelFormat pixel_format;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint32_t> rates;
  };
  std::vector<Format> formats;
  // The line length the driver reports; width × bytes per pixel when absent.
  std::optional<std::uint32_t> bytes_per_line;
  // Each mmap buffer's size; the format's image size when absent.
  std::optional<std::uint32_t> buffer_length;
  bool fail_stream_on = false;
};

// What the fake devices were asked, shared by every device of the layer.
struct FakeV4l2Log {
  std::mutex mutex;
  std::vector<CameraFormat> set_formats;  // each VIDIOC_S_FMT with the rate set after it (0: none)
  int streams_on = 0;
  int closed = 0;
};

class FakeV4l2 final : public V4l2Nodes {
 public:
  explicit FakeV4l2(std::vector<FakeV4l2Node> nodes);

  // Frames every opened device delivers, in order, as they come.
  void push_frame(FakeV4l2Frame frame);
  FakeV4l2Log& log() noexcept { return *log_; }

  std::vector<std::string> list() override;
  common::Result<std::unique_ptr<V4l2Device>> open(const std::string& path) override;

  struct Shared;

 private:
  std::vector<FakeV4l2Node> nodes_;
  std::shared_ptr<FakeV4l2Log> log_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tirna::platform::capture
