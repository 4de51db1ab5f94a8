#pragma once
// Cameras through Video4Linux2: the device nodes /dev/video*, their formats, mmap streaming and
// select() with a time limit. The calls into the kernel go through V4l2Device, so the whole
// camera code runs against an in-memory device in tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/platform/capture/camera.hpp"

namespace tirna::platform::capture {

// One opened device node. Failures return the errno value as a negative number.
class V4l2Device {
 public:
  virtual ~V4l2Device() = default;
  virtual int ioctl(unsigned long request, void* argument) = 0;
  // Nullptr on failure.
  virtual void* map(std::size_t length, std::int64_t offset) = 0;
  virtual void unmap(void* address, std::size_t length) = 0;
  // 1 when a buffer is ready, 0 when `timeout` passed first, negative on failure.
  virtual int wait_readable(std::chrono::milliseconds timeout) = 0;
};

class V4l2Nodes {
 public:
  virtual ~V4l2Nodes() = default;
  // The device nodes in the order the camera is chosen from (video0 before video1 before video10).
  virtual std::vector<std::string> list() = 0;
  virtual common::Result<std::unique_ptr<V4l2Device>> open(const std::string& path) = 0;
};

// The kernel's own /dev/video* nodes.
std::shared_ptr<V4l2Nodes> system_v4l2_nodes();

// The first node that captures video with streaming I/O is the camera.
std::shared_ptr<Cameras> v4l2_cameras(std::shared_ptr<V4l2Nodes> nodes = system_v4l2_nodes());

}  // namespace tirna::platform::capture
