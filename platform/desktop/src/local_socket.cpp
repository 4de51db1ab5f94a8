/*
 * The socket calls shared by the sender and the listener of the single instance. The listener uses
 * connect_local as a probe and then prepare_private_folder; the sender connects and then asks
 * peer_user who answered. System errors come back as message text from the folder function and as
 * an empty optional from the other two.
 */
#include "local_socket.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tirna::platform::desktop::detail {

common::Result<void> prepare_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  // The error of creating the parents is not needed, as mkdir fails itself when one is missing. An
  // existing entry is no failure yet: the checks below decide whether it will do.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return common::fail(std::generic_category().message(errno));
  }
  struct stat info {};
  // lstat looks at the entry itself, so a link to a folder is not taken for a folder.
  if (::lstat(folder.c_str(), &info) != 0) return common::fail(std::generic_category().message(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return common::fail(std::generic_category().message(EPERM));
  }
  // The mask 077 covers the rights of group and others: 0755 leaves 055 and is changed to 0700,
  // while 0700 passes untouched.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return common::fail(std::generic_category().message(errno));
  }
  return {};
}

std::optional<FileDescriptor> connect_local(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  // A Unix socket's connect waits for room in the listener's queue at most the send time-out.
  const timeval timeout{.tv_sec = static_cast<time_t>(limit.count() / 1000),
                        .tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  // A limit of 1500 ms becomes 1 s and 500000 µs. The setting stays on the returned socket, so
  // later sends are bounded by it as well. Zero would mean no time-out at all.
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) return std::nullopt;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  return fd;
}

std::optional<uid_t> peer_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // The kernel recorded these credentials itself; they are not something the other process sends.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

}  // namespace tirna::platform::desktop::detail
