#pragma once
// The open event sockets and the frames waiting to be written on each. A socket opened with a
// token the node knows belongs to that account and gets the account's notifications; one opened
// with any other token only gets the frames a test sends with notify(). Each socket is woken
// through its own callback when frames arrive or the hub stops.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/uuid.hpp"

namespace tirna::testnode {

class EventHub {
 public:
  struct Socket {
    std::optional<common::Uuid> user;
    std::string token;
    // Called (from any thread, with the hub's lock held) when there is something to take.
    std::function<void()> wake;
    std::mutex mutex;
    std::deque<std::string> frames;
    bool closed = false;
  };

  std::shared_ptr<Socket> open(std::optional<common::Uuid> user, std::string token, std::function<void()> wake);
  // After this the socket is never woken again.
  void close(const std::shared_ptr<Socket>& socket);

  // To every open socket.
  void broadcast(const std::string& frame);
  // To every socket of these accounts, except those opened with `except_token`.
  void send_to(const std::vector<common::Uuid>& users, const std::string& frame, std::string_view except_token);

  // The frames waiting on `socket`; none once the hub has stopped.
  static std::optional<std::vector<std::string>> take(Socket& socket);

  bool online(const common::Uuid& user) const;
  // Until `count` sockets have been opened since the start, closed ones included.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit);
  // Wakes every socket for good.
  void stop();

 private:
  void push(Socket& socket, const std::string& frame);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Socket>> sockets_;
  std::size_t opened_ = 0;
  bool stopped_ = false;
};

// The frame that names a conversation with new messages.
std::string conversation_frame(std::string_view conversation_id);

}  // namespace tirna::testnode
