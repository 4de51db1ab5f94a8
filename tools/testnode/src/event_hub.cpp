/*
 * Keeps the list of open sockets and queues text frames on each until its connection takes them.
 * Senders walk the list under mutex_, append to a socket's queue under that socket's own mutex,
 * then call its wake callback; the connection answers by calling take(). Where both locks are
 * needed the hub's is taken first, and new code must keep that order.
 */
#include "event_hub.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tirna::testnode {

std::string conversation_frame(std::string_view conversation_id) {
  return nlohmann::json{{"conversation_id", conversation_id}}.dump();
}

std::shared_ptr<EventHub::Socket> EventHub::open(std::optional<common::Uuid> user, std::string token,
                                                 std::function<void()> wake) {
  auto socket = std::make_shared<Socket>();
  socket->user = user;
  socket->token = std::move(token);
  socket->wake = std::move(wake);
  {
    std::lock_guard lock(mutex_);
    socket->closed = stopped_;
    sockets_.push_back(socket);
    ++opened_;
    // A socket opened after stop() starts out closed and is woken at once, so its first take()
    // reports the end.
    if (stopped_) socket->wake();
  }
  changed_.notify_all();
  return socket;
}

void EventHub::close(const std::shared_ptr<Socket>& socket) {
  {
    std::lock_guard lock(mutex_);
    std::erase(sockets_, socket);
  }
  changed_.notify_all();
}

void EventHub::push(Socket& socket, const std::string& frame) {
  {
    std::lock_guard lock(socket.mutex);
    socket.frames.push_back(frame);
  }
  // The socket's lock is released by now, so a callback may call take(). The hub's lock is still
  // held, so a callback that called close() directly would deadlock.
  socket.wake();
}

void EventHub::broadcast(const std::string& frame) {
  std::lock_guard lock(mutex_);
  for (const auto& socket : sockets_) push(*socket, frame);
}

void EventHub::send_to(const std::vector<common::Uuid>& users, const std::string& frame, std::string_view except_token) {
  std::lock_guard lock(mutex_);
  for (const auto& socket : sockets_) {
    if (socket->user && socket->token != except_token &&
        std::find(users.begin(), users.end(), *socket->user) != users.end()) {
      push(*socket, frame);
    }
  }
}

std::optional<std::vector<std::string>> EventHub::take(Socket& socket) {
  std::lock_guard lock(socket.mutex);
  // nullopt means the hub has stopped, and frames still queued are not handed out; an empty vector
  // only means that nothing is waiting.
  if (socket.closed) return std::nullopt;
  std::vector<std::string> frames(std::make_move_iterator(socket.frames.begin()),
                                  std::make_move_iterator(socket.frames.end()));
  socket.frames.clear();
  return frames;
}

bool EventHub::online(const common::Uuid& user) const {
  std::lock_guard lock(mutex_);
  // A socket without an account holds an empty optional, which equals no user.
  return std::any_of(sockets_.begin(), sockets_.end(), [&](const auto& s) { return s->user == user; });
}

bool EventHub::wait_for(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return opened_ >= count; });
}

void EventHub::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (const auto& socket : sockets_) {
      {
        std::lock_guard socket_lock(socket->mutex);
        socket->closed = true;
      }
      socket->wake();
    }
  }
  changed_.notify_all();
}

}  // namespace tirna::testnode
