#pragma once
// One instance of the program per user owns the window; a later start hands its tirna:// link to
// it and ends. The running instance listens on a Unix socket in $XDG_RUNTIME_DIR/tirna/, a folder
// only its user may enter, and takes links only from processes of that user (the peer's
// credentials as the kernel reports them). Each connection carries one link: UTF-8 text up to the
// first line feed, or up to the end of the stream; the listener answers nothing.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tirna::platform::desktop {

// The longest link taken from outside, in bytes: no link the program makes comes near it, and a
// longer one would cost the window its frames to show.
inline constexpr std::size_t kLongestLink = 8192;

// The first argument after the program path (args[0]) that begins with "tirna://", letters A to
// Z in any case, and is at most kLongestLink bytes long, returned as written.
std::optional<std::string> find_link_arg(std::span<const std::string> args);

// The link that a connection's bytes carry (everything up to and including the first line feed,
// or all of them when the stream ended first): the text trimmed of white space; none when the
// bytes are not UTF-8, nothing is left after trimming, or more than kLongestLink bytes are.
std::optional<std::string> link_from_line(std::string_view bytes);

// $XDG_RUNTIME_DIR/tirna/instance.sock; none without XDG_RUNTIME_DIR, and then no instance hands
// over or listens.
std::optional<std::filesystem::path> instance_socket_path();

// Writes `link` and a line feed to the running instance. True when the whole line reached a
// listener of this user; connecting waits at most 500 ms.
bool send_to_running_instance(std::string_view link);

struct ListenerLimits {
  // How long the probe for a running instance waits for the connection.
  std::chrono::milliseconds probe_timeout{300};
  // A connection that has brought neither a line feed nor its end by then is dropped unread; so
  // is one that brings more than a link's length (kLongestLink and its white space) before them.
  std::chrono::milliseconds read_timeout{2000};
  // Connections read at the same time; later ones wait in the socket's queue. A silent client
  // holds only its own place, never the others'.
  std::size_t max_connections = 32;
};

// The listener of the running instance: a thread that reads connections and queues their links
// until the window takes them.
class InstanceListener {
 public:
  // None when another instance answered the probe, or when the socket's folder, the socket or
  // the thread could not be set up. `wake` runs on the listener's thread after each queued link,
  // so the window can ask for a frame.
  static std::optional<InstanceListener> start(std::function<void()> wake = {}, ListenerLimits limits = {});

  InstanceListener(InstanceListener&&) noexcept;
  InstanceListener& operator=(InstanceListener&&) noexcept;
  // Stops the thread and closes the socket; the socket file stays, and the next instance finds it
  // answering no one.
  ~InstanceListener();

  // The oldest link not yet taken; never waits.
  std::optional<std::string> take_link();

  struct State;

 private:
  explicit InstanceListener(std::unique_ptr<State> state);
  void stop() noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace tirna::platform::desktop
