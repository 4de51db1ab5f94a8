/*
 * Owns one POSIX descriptor and closes it on destruction, on reset or when another is moved in.
 * The value -1 stands for none, as in a moved-from object, while 0 is a valid descriptor.
 */
#pragma once
// A file descriptor closed when dropped.

#include <unistd.h>

#include <utility>

namespace tirna::platform::desktop::detail {

class FileDescriptor {
 public:
  FileDescriptor() noexcept = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    // Without this check, moving an object into itself would close its own descriptor.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace tirna::platform::desktop::detail
