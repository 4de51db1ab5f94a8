/*
 * Receives links from later instances: a background thread accepts local connections, reads one
 * line from each and queues the link in it. start looks for a running instance, prepares the
 * socket and only then starts the thread. The thread's loop polls a stop event, the listening
 * socket and the open connections, and hands finished lines to deliver, which queues the link
 * under the mutex and calls wake. The owner fetches links with take_link. stop signals the event
 * and joins the thread before the shared state is freed.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "local_socket.hpp"
#include "tirna/platform/desktop/instance.hpp"

namespace tirna::platform::desktop {

using detail::FileDescriptor;
using Clock = std::chrono::steady_clock;

// Lives on the heap because the thread keeps a plain pointer to it, which must stay valid when the
// InstanceListener is moved. The mutex guards links; the limits, wake and both descriptors are set
// before the thread starts and not replaced afterwards.
struct InstanceListener::State {
  ListenerLimits limits;
  std::function<void()> wake;
  FileDescriptor listener;
  FileDescriptor stop;  // an eventfd: readable once the owner wants the thread to end
  std::mutex mutex;
  std::deque<std::string> links;
  std::thread thread;

  void run();
  void deliver(std::string_view bytes);
};

namespace {

std::optional<FileDescriptor> listen_at(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its closing zero: with the 108 bytes Linux has here, 107 is the
  // longest.
  if (path.native().size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::nullopt;
  ::unlink(path.c_str());  // a socket left by an instance that no longer answers
  // The mode is set between bind and listen, so nobody can connect while the socket still has its
  // default rights.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) {
    return std::nullopt;
  }
  return fd;
}

// One client and what it has sent so far. The deadline is set on accepting and not moved by new
// bytes, so a client sending slowly cannot keep its place.
struct Connection {
  FileDescriptor fd;
  std::string bytes;
  Clock::time_point deadline;
};

enum class ReadState { open, done, dropped };

// A line may bring white space around its link, but not without end.
constexpr std::size_t kLongestLine = 2 * kLongestLink;

// Reads what has arrived; done once a line feed or the end of the stream is there, dropped once
// more than a line's worth came before either.
ReadState read_available(Connection& connection) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      const std::string_view piece(buffer, static_cast<std::size_t>(n));
      if (const auto feed = piece.find('\n'); feed != std::string_view::npos) {
        // What follows the first line feed is ignored: a connection brings one link.
        connection.bytes.append(piece.substr(0, feed + 1));
        return connection.bytes.size() > kLongestLine ? ReadState::dropped : ReadState::done;
      }
      connection.bytes.append(piece);
      if (connection.bytes.size() > kLongestLine) return ReadState::dropped;
      continue;
    }
    // A client may also close its side without a line feed. If it sent nothing, link_from_line
    // refuses the empty text later.
    if (n == 0) return ReadState::done;
    if (errno == EINTR) continue;
    // The socket does not block, so EAGAIN only means that everything here so far has been read.
    return errno == EAGAIN || errno == EWOULDBLOCK ? ReadState::open : ReadState::dropped;
  }
}

}  // namespace

void InstanceListener::State::deliver(std::string_view bytes) {
  auto link = link_from_line(bytes);
  if (!link) return;
  {
    std::lock_guard lock(mutex);
    links.push_back(std::move(*link));
  }
  // Called after the lock is released and on the listener's thread, so wake may itself call
  // take_link without a deadlock.
  if (wake) wake();
}

void InstanceListener::State::run() {
  std::vector<Connection> connections;
  std::vector<pollfd> polled;
  for (;;) {
    const bool accepting = connections.size() < limits.max_connections;
    // At the limit the listener's entry gets -1, which poll ignores. The entry stays in the list
    // so that connections still begin at index 2, and new clients wait in the kernel's queue.
    polled.assign({{stop.get(), POLLIN, 0}, {accepting ? listener.get() : -1, POLLIN, 0}});
    int timeout = -1;
    const auto now = Clock::now();
    for (const auto& connection : connections) {
      polled.push_back({connection.fd.get(), POLLIN, 0});
      // Rounded up, so 0.4 ms left becomes 1. Rounded down to 0, poll would return at once again
      // and again until the deadline. A deadline already past gives 0, since a negative time would
      // mean waiting without end.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - now).count();
      const int wait = static_cast<int>(std::max<decltype(left)>(left, 0));
      // The nearest deadline wins: 300 and 120 give 120. With no connections the time-out stays -1
      // and poll waits for an event.
      timeout = timeout < 0 ? wait : std::min(timeout, wait);
    }
    // After an interruption the entries still hold the zeros set above, so the pass only checks
    // deadlines.
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) return;
    if (polled[0].revents != 0) return;

    // Each connection in turn: finished, dropped, past its time or still open.
    const auto checked = Clock::now();
    std::vector<Connection> still_open;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& connection = connections[i];
      // Bytes that have arrived are read even when the deadline is past, so a line completed just
      // in time still counts. Only a connection that is still open can expire.
      const ReadState state = polled[i + 2].revents != 0 ? read_available(connection) : ReadState::open;
      if (state == ReadState::done) {
        deliver(connection.bytes);
      } else if (state == ReadState::open && checked < connection.deadline) {
        still_open.push_back(std::move(connection));
      }
    }
    // Connections not moved over are closed here with the old list.
    connections = std::move(still_open);

    // Accepting comes after the loop above, because a new connection has no entry in polled yet
    // and would break the index.
    if (polled[1].revents != 0) {
      FileDescriptor fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      // Another user's process gets nothing but the closed connection.
      if (fd && detail::peer_user(fd.get()) == ::geteuid()) {
        connections.push_back({std::move(fd), {}, Clock::now() + limits.read_timeout});
      }
    }
  }
}

std::optional<InstanceListener> InstanceListener::start(std::function<void()> wake, ListenerLimits limits) {
  const auto path = instance_socket_path();
  if (!path) return std::nullopt;
  // This must come before listen_at, which unlinks the path and would cut off an instance that is
  // still answering.
  if (detail::connect_local(*path, limits.probe_timeout)) return std::nullopt;  // another instance answers
  if (!detail::prepare_private_folder(path->parent_path())) return std::nullopt;
  auto listener = listen_at(*path);
  if (!listener) return std::nullopt;
  FileDescriptor stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop) return std::nullopt;

  auto state = std::make_unique<State>();
  state->limits = limits;
  state->wake = std::move(wake);
  state->listener = std::move(*listener);
  state->stop = std::move(stop);
  try {
    state->thread = std::thread([raw = state.get()] { raw->run(); });
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return InstanceListener(std::move(state));
}

InstanceListener::InstanceListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceListener::InstanceListener(InstanceListener&&) noexcept = default;
InstanceListener& InstanceListener::operator=(InstanceListener&& other) noexcept {
  if (this != &other) {
    // The old thread has to end before its state is replaced, since destroying a joinable
    // std::thread ends the program.
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

InstanceListener::~InstanceListener() { stop(); }

void InstanceListener::stop() noexcept {
  // A listener that was moved from or already stopped has no state left.
  if (!state_) return;
  const std::uint64_t one = 1;
  // The thread never reads the event, so it stays readable: a stop written before the thread
  // reaches poll is still seen.
  [[maybe_unused]] const auto written = ::write(state_->stop.get(), &one, sizeof one);
  state_->thread.join();
  state_.reset();
}

// Gives the oldest link first, one for each call, and needs a listener that has not been stopped
// or moved from.
std::optional<std::string> InstanceListener::take_link() {
  std::lock_guard lock(state_->mutex);
  if (state_->links.empty()) return std::nullopt;
  std::string link = std::move(state_->links.front());
  state_->links.pop_front();
  return link;
}

}  // namespace tirna::platform::desktop
