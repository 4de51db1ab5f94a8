/*
 * Gives access to the system's video nodes, listing them from /dev in numeric order and opening
 * one as a device that owns its file descriptor. Failures of the device's calls come back as
 * negative errno values, or as a null pointer from map, so callers need not read errno.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tirna/platform/capture/v4l2.hpp"

namespace tirna::platform::capture {
namespace {

class KernelDevice final : public V4l2Device {
 public:
  explicit KernelDevice(int fd) : fd_(fd) {}
  ~KernelDevice() override { ::close(fd_); }

  int ioctl(unsigned long request, void* argument) override {
    int result;
    // A signal can interrupt the call, which is then repeated. wait_readable does not repeat and
    // returns -EINTR instead.
    do {
      result = ::ioctl(fd_, request, argument);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? -errno : result;
  }

  void* map(std::size_t length, std::int64_t offset) override {
    void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, offset);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
    // test for null.
    return address == MAP_FAILED ? nullptr : address;
  }

  void unmap(void* address, std::size_t length) override { ::munmap(address, length); }

  int wait_readable(std::chrono::milliseconds timeout) override {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd_, &readable);
    // 1500 ms become 1 s and 500000 µs, as the microseconds must stay below one million.
    timeval limit{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    const int result = ::select(fd_ + 1, &readable, nullptr, nullptr, &limit);
    return result < 0 ? -errno : (result > 0 ? 1 : 0);
  }

 private:
  int fd_;
};

// The number after "video", so video2 comes before video10.
std::optional<unsigned long> node_number(const std::string& name) {
  // Five characters are the bare "video" without a number. At most 14 leaves nine digits, which
  // fit in unsigned long, so std::stoul cannot overflow.
  if (!name.starts_with("video") || name.size() == 5 || name.size() > 14) return std::nullopt;
  if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::stoul(name.substr(5));
}

class KernelNodes final : public V4l2Nodes {
 public:
  std::vector<std::string> list() override {
    std::vector<std::pair<unsigned long, std::string>> found;
    std::error_code error;
    // With the error code, a /dev that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
      const std::string name = entry.path().filename().string();
      if (const auto number = node_number(name)) found.emplace_back(*number, entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found) paths.push_back(std::move(path));
    return paths;
  }

  common::Result<std::unique_ptr<V4l2Device>> open(const std::string& path) override {
    // O_NONBLOCK makes VIDIOC_DQBUF return at once with EAGAIN when no frame is ready; the waiting
    // is left to wait_readable and its timeout.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return common::fail(path + ": " + std::strerror(errno));
    return std::unique_ptr<V4l2Device>(std::make_unique<KernelDevice>(fd));
  }
};

}  // namespace

std::shared_ptr<V4l2Nodes> system_v4l2_nodes() { return std::make_shared<KernelNodes>(); }

}  // namespace tirna::platform::capture
