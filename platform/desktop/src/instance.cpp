/*
 * Finds a link among the program's arguments and hands it to an instance that is already running,
 * as one line over a Unix socket. link_from_line is the receiver's check of such a line. Sender
 * and receiver agree through instance_socket_path and kLongestLink.
 */
#include <sys/socket.h>

#include <cerrno>

#include "local_socket.hpp"
#include "text.hpp"
#include "tirna/platform/desktop/instance.hpp"
#include "tirna/platform/desktop/xdg.hpp"

namespace tirna::platform::desktop {

std::optional<std::string> find_link_arg(std::span<const std::string> args) {
  static constexpr std::string_view kScheme = "tirna://";
  // The first argument is by convention the program itself.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < kScheme.size() || arg.size() > kLongestLink) continue;
    bool matches = true;
    for (std::size_t k = 0; k < kScheme.size() && matches; ++k) {
      const char c = arg[k] >= 'A' && arg[k] <= 'Z' ? static_cast<char>(arg[k] - 'A' + 'a') : arg[k];
      matches = c == kScheme[k];
    }
    if (matches) return arg;
  }
  return std::nullopt;
}

std::optional<std::string> link_from_line(std::string_view bytes) {
  if (!detail::is_valid_utf8(bytes)) return std::nullopt;
  const std::string_view link = detail::trim_white_space(bytes);
  // The length is measured after trimming, so white space around the link does not count.
  if (link.empty() || link.size() > kLongestLink) return std::nullopt;
  return std::string(link);
}

std::optional<std::filesystem::path> instance_socket_path() {
  auto runtime = runtime_folder();
  if (!runtime) return std::nullopt;
  return *runtime / "tirna" / "instance.sock";
}

bool send_to_running_instance(std::string_view link) {
  const auto path = instance_socket_path();
  if (!path) return false;
  auto fd = detail::connect_local(*path, std::chrono::milliseconds(500));
  // The other side's user is checked before a byte is sent. An unknown user is an empty optional,
  // which equals no id and is refused too.
  if (!fd || detail::peer_user(fd->get()) != ::geteuid()) return false;
  std::string line(link);
  line += '\n';
  for (std::size_t sent = 0; sent < line.size();) {
    // send may take only part of the line, so the loop continues behind what was sent.
    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end the
    // program.
    const ssize_t n = ::send(fd->get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace tirna::platform::desktop
