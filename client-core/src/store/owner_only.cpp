/*
 * Checks type, then owner, then rights, and narrows the rights if needed. The checks work on an
 * open descriptor, so they all concern the same object even if the path is pointed elsewhere
 * meanwhile; the path overload only opens, delegates and closes.
 */
#include "owner_only.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tirna::core::store {
namespace {

common::Error refusal(const std::filesystem::path& shown, std::string_view why) {
  return common::Error(shown.string() + ": " + std::string(why));
}

}  // namespace

common::Result<void> make_owner_only(int fd, const std::filesystem::path& shown, bool folder) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return common::fail(refusal(shown, std::strerror(errno)));
  if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
    return common::fail(refusal(shown, folder ? "not a folder" : "not a regular file"));
  }
  if (status.st_uid != ::geteuid()) return common::fail(refusal(shown, "belongs to another user"));
  const mode_t mode = status.st_mode & 07777;
  // Mode 0644 has 044 in the masked bits and becomes 0600; mode 0700 has none, so fchmod is not
  // called.
  if ((mode & 077) != 0 && ::fchmod(fd, mode & 07700) != 0) {
    return common::fail(refusal(shown, std::string("its rights could not be narrowed: ") + std::strerror(errno)));
  }
  return {};
}

common::Result<void> make_owner_only(const std::filesystem::path& path, bool folder) {
  // O_DIRECTORY makes the open itself fail on anything but a folder. For a file, O_NONBLOCK avoids
  // waiting on a FIFO before its type is checked.
  const int flags = (folder ? O_DIRECTORY : O_NONBLOCK) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return common::fail(refusal(path, std::strerror(errno)));
  auto made = make_owner_only(fd, path, folder);
  ::close(fd);
  return made;
}

}  // namespace tirna::core::store
