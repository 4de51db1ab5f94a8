/*
 * Replaces files so that the target path shows either its old content or the complete new one.
 * Both public functions go through replace_with and differ only in the step that fills the
 * temporary file: from memory, or by a read loop over a source.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "file_descriptor.hpp"

namespace tirna::platform::desktop::detail {
namespace fs = std::filesystem;
namespace {

common::Error errno_error() { return common::Error(std::generic_category().message(errno)); }

// A write may take only part: of 100 bytes with 60 written, the remaining 40 go into the next
// round.
common::Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return common::fail(errno_error());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Creates the temporary file beside `target`, lets `fill` write it, and renames it over `target`.
template <class Fill>
common::Result<void> replace_with(const fs::path& target, mode_t mode, Fill fill) {
  // Kept in the target's own folder because rename can't cross file systems. mkostemp replaces the
  // X characters in `name` itself, so it then holds the real path.
  std::string name = (target.parent_path() / ("." + target.filename().string() + "-XXXXXX")).string();
  FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return common::fail(errno_error());
  auto written = fill(fd.get());
  // mkostemp creates the file for its owner only, so the mode is set explicitly, unaffected by the
  // umask. Syncing before the rename keeps a crash from leaving the new name on unwritten content.
  if (written && (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0)) written = common::fail(errno_error());
  fd.reset();
  if (written && ::rename(name.c_str(), target.c_str()) != 0) written = common::fail(errno_error());
  if (!written) ::unlink(name.c_str());
  return written;
}

}  // namespace

common::Result<void> write_file_replacing(const fs::path& target, std::string_view content, mode_t mode) {
  return replace_with(target, mode, [&](int fd) { return write_all(fd, content); });
}

common::Result<void> copy_file_replacing(const fs::path& source, const fs::path& target, mode_t mode) {
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  // A source that can't be opened ends the copy before any temporary file is made.
  if (!in) return common::fail(errno_error());
  return replace_with(target, mode, [&](int out) -> common::Result<void> {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return common::fail(errno_error());
      if (n == 0) return {};
      if (auto written = write_all(out, std::string_view(buffer, static_cast<std::size_t>(n))); !written) {
        return written;
      }
    }
  });
}

}  // namespace tirna::platform::desktop::detail
