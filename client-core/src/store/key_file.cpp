/*
 * Reads and creates the key file through raw descriptors. Reading checks the opened file with
 * make_owner_only before taking any byte from it, and creation reports success only after the
 * content has been flushed to disk. A missing file is an empty result, while other failures carry
 * the system's error text. The key's length is left for the caller to judge.
 */
#include "key_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "owner_only.hpp"

namespace tirna::core::store {
namespace {

common::Error system_error(int error) { return common::Error(std::strerror(error)); }

// Closes the descriptor when dropped.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// 0 when all of `bytes` reached the disk, else the system's error number.
int write_durably(int fd, common::ByteView bytes) {
  std::size_t written = 0;
  // A write may take only part of the buffer: if 20 of 32 bytes go through, the next round starts
  // at offset 20 with 12 left. An interrupted call is simply repeated.
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    written += static_cast<std::size_t>(put);
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

common::Result<std::optional<common::SecretBytes>> read_key_file(const std::filesystem::path& file) {
  // O_NONBLOCK keeps the open from waiting on a FIFO at this path, so make_owner_only gets the
  // chance to refuse it.
  FileDescriptor in{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
  if (in.fd < 0) {
    if (errno == ENOENT) return std::optional<common::SecretBytes>{};
    return common::fail(system_error(errno));
  }
  if (auto owned = make_owner_only(in.fd, file, false); !owned) return std::unexpected(std::move(owned).error());
  common::SecretBytes content;
  std::uint8_t chunk[64];
  for (;;) {
    const ssize_t got = ::read(in.fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, because later calls may overwrite errno.
      const int error = errno;
      common::secure_zero(chunk, sizeof chunk);
      return common::fail(system_error(error));
    }
    if (got == 0) break;
    content.insert(content.end(), chunk, chunk + got);
  }
  // The stack buffer still holds the last bytes read from the key, so it is wiped on this path as
  // well as on the error path.
  common::secure_zero(chunk, sizeof chunk);
  return std::optional<common::SecretBytes>(std::move(content));
}

common::Result<void> create_key_file(const std::filesystem::path& file, common::ByteView key) {
  FileDescriptor out{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) return common::fail(system_error(errno));
  if (const int error = write_durably(out.fd, key); error != 0) {
    // A partial key would later read as a damaged one.
    ::unlink(file.c_str());
    return common::fail(system_error(error));
  }
  return {};
}

}  // namespace tirna::core::store
