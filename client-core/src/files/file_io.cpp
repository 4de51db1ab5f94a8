/*
 * Wraps descriptor and file system calls so that failures come back as common::Result errors
 * carrying the system's text. The opening functions hand a new descriptor to a File, which owns it
 * until it is closed or dropped, while the read, write and length functions only borrow it. Reads
 * and writes name their own offset and loop until the whole span is done.
 */
#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace tirna::core::file_io {
namespace {

std::unexpected<common::Error> system_failure(int error) { return common::fail(std::strerror(error)); }
std::unexpected<common::Error> last_failure() { return system_failure(errno); }

constexpr std::string_view kEndOfFile = "failed to fill whole buffer";

}  // namespace

File& File::operator=(File&& other) noexcept {
  // Without this check, assigning a File to itself would close the descriptor and then keep its
  // number.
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
  // The descriptor is given up before the result is known, so the destructor cannot close the same
  // number again when this fails. By then the number may belong to another open file.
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
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == size;
}

common::Result<File> open_for_reading(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_failure();
  return File(fd);
}

common::Result<void> read_exact_at(const File& file, std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    // One pread may give fewer bytes than asked. For 10 bytes at offset 100, a first call giving 4
    // makes the next ask for 6 at 104. The descriptor's own position is neither used nor moved.
    const ssize_t n = ::pread(file.fd(), into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_failure();
    // Zero means the end of the file and sets no errno, hence the fixed text. An empty span
    // succeeds without getting here.
    if (n == 0) return common::fail(std::string(kEndOfFile));
    got += static_cast<std::size_t>(n);
  }
  return {};
}

common::Result<File> open_for_writing(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return last_failure();
  return File(fd);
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

common::Result<void> create_owner_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return common::fail(error.message());
  // A step of its own, because create_directories accepts an existing folder without touching its
  // mode and gives new ones default modes.
  std::filesystem::permissions(folder, kOwnerFolderMode, std::filesystem::perm_options::replace, error);
  if (error) return common::fail(error.message());
  return {};
}

common::Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The name is switched in one step, so a reader finds the old file or the new one. It fails when
  // the paths lie on different file systems.
  if (::rename(from.c_str(), to.c_str()) != 0) return last_failure();
  return {};
}

void remove_quietly(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

}  // namespace tirna::core::file_io
