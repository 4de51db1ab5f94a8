#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "tirna/common/try.hpp"

namespace tirna::core::file_io {
namespace {

std::unexpected<common::Error> system_failure(int error) { return common::fail(std::strerror(error)); }
std::unexpected<common::Error> last_failure() { return system_failure(errno); }

constexpr std::string_view kEndOfFile = "failed to fill whole buffer";

// A new file at `path`, readable by its owner only; whatever was at that name (a link included) is
// removed first, and O_EXCL with O_NOFOLLOW makes sure nothing else is opened instead.
common::Result<File> create_new(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_failure();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return last_failure();
  return File(fd);
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

int File::release() noexcept { return std::exchange(fd_, -1); }

common::Result<void> File::close() {
  if (fd_ < 0) return {};
  if (::close(release()) != 0) return last_failure();
  return {};
}

common::Result<std::uint64_t> file_size(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return last_failure();
  return static_cast<std::uint64_t>(info.st_size);
}

bool is_file_of_size(const std::filesystem::path& path, std::uint64_t size) noexcept {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == size;
}

common::Result<File> open_for_reading(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_failure();
  return File(fd);
}

common::Result<void> read_exact_at(const File& file, std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::pread(file.fd(), into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_failure();
    if (n == 0) return common::fail(std::string(kEndOfFile));
    got += static_cast<std::size_t>(n);
  }
  return {};
}

common::Result<File> open_for_writing(const std::filesystem::path& path) {
  File existing(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (existing.fd() >= 0) {
    struct stat info {};
    if (::fstat(existing.fd(), &info) != 0) return last_failure();
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) return existing;
  } else if (errno != ENOENT && errno != ELOOP && errno != EISDIR && errno != ENXIO) {
    return last_failure();
  }
  return create_new(path);
}

common::Result<void> copy_to_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  TIRNA_TRY(auto in, open_for_reading(from));
  TIRNA_TRY(auto out, create_new(to));
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(in.fd(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_failure();
    if (got == 0) break;
    const common::ByteView piece(buffer.data(), static_cast<std::size_t>(got));
    TIRNA_CHECK(write_all_at(out, copied, piece));
    copied += piece.size();
  }
  return out.close();
}

common::Result<File> create_for_writing(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return last_failure();
  return File(fd);
}

common::Result<std::uint64_t> length_of(const File& file) {
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return last_failure();
  return static_cast<std::uint64_t>(info.st_size);
}

common::Result<void> set_length(const File& file, std::uint64_t length) {
  if (::ftruncate(file.fd(), static_cast<off_t>(length)) != 0) return last_failure();
  return {};
}

common::Result<void> write_all_at(const File& file, std::uint64_t offset, common::ByteView bytes) {
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::pwrite(file.fd(), bytes.data() + put, bytes.size() - put, static_cast<off_t>(offset + put));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_failure();
    put += static_cast<std::size_t>(n);
  }
  return {};
}

common::Result<void> create_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return common::fail(error.message());
  File opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (opened.fd() < 0) return last_failure();
  struct stat info {};
  if (::fstat(opened.fd(), &info) != 0) return last_failure();
  if (info.st_uid != ::geteuid()) return common::fail(folder.string() + " belongs to another user");
  if ((info.st_mode & 07777) != 0700 && ::fchmod(opened.fd(), 0700) != 0) return last_failure();
  return {};
}

common::Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_failure();
  return {};
}

void remove_quietly(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

}  // namespace tirna::core::file_io
