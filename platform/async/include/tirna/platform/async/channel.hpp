#pragma once
// An unbounded multi-producer channel: sending never blocks, receiving waits for a message.
//
// The channel closes when any side calls close(), when the last Sender is dropped, or when the
// Receiver is dropped. After closing, sends are refused; the receiver still gets the messages
// already queued and then the end of the channel, and waiting receivers are woken.
//
// Threads: send, close, try_receive and dropping either side are safe from any thread, at any
// moment; receive is awaited by a task of a runtime. The channel and the runtimes of its tasks may
// end in any order. A runtime whose task waits in receive takes that wait out of the channel at
// its end, under the channel's lock, and drops the task on the thread ending it; a send or close
// that comes at the same moment either wakes the task first (its wake-up is then dropped with the
// runtime's queued work) or finds no waiter. Once the receiving runtime has ended, a send only
// queues its value for a receiver that will never come and a close only marks the channel closed:
// neither reaches the ended runtime.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "tirna/platform/async/detail/wait_queue.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::platform::async {

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel();

namespace detail {
template <class T>
struct ChannelCore {
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool closed = false;
  WaitQueue<std::optional<T>> waiters;

  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    while (!waiters.empty()) complete<std::optional<T>>(waiters.pop_front(), {}, std::nullopt);
  }
  void after_cancel() {}
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : core_(other.core_) { add_sender(); }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() {
    if (!core_) return;
    bool last = false;
    {
      std::lock_guard lock(core_->mutex);
      last = --core_->senders == 0;
    }
    if (last) core_->close();
  }

  // Queues `value`, or hands it straight to a waiting receiver. False when the channel is closed
  // (the value is dropped).
  bool send(T value) const {
    std::lock_guard lock(core_->mutex);
    if (core_->closed) return false;
    if (core_->waiters.empty()) {
      core_->queue.push_back(std::move(value));
    } else {
      detail::complete<std::optional<T>>(core_->waiters.pop_front(), {}, std::move(value));
    }
    return true;
  }

  void close() const { core_->close(); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  void add_sender() {
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  // The channel this receiver held is dropped with it, so it closes.
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      Receiver dropped(std::move(*this));
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Receiver() {
    if (core_) core_->close();
  }

  // The next message in sending order, or nothing once the channel is closed and drained.
  // A receive that is cancelled takes no message.
  Task<std::optional<T>> receive() const {
    return detail::wait_on<std::optional<T>>(
        core_, std::monostate{},
        [](detail::ChannelCore<T>& core) -> std::optional<std::optional<T>> {
          if (!core.queue.empty()) {
            std::optional<std::optional<T>> value(std::in_place, std::move(core.queue.front()));
            core.queue.pop_front();
            return value;
          }
          if (core.closed) return std::optional<std::optional<T>>(std::in_place);  // the end
          return std::nullopt;
        });
  }

  // A message already queued, without waiting.
  std::optional<T> try_receive() const {
    std::lock_guard lock(core_->mutex);
    if (core_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(core_->queue.front()));
    core_->queue.pop_front();
    return value;
  }

  void close() const { core_->close(); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace tirna::platform::async
