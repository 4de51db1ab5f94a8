#pragma once
// The waiting machinery shared by the channel, the watch flag and the locks: a FIFO of suspended
// tasks, guarded by the owning primitive's std::mutex, where a cancelled waiter removes itself.
//
// A primitive's core provides `std::mutex mutex`, `WaitQueue<Value, Tag> waiters` and
// `void after_cancel()`, called under the mutex when a waiter left the queue unwoken, which may
// hand the lock on to waiters that the removed one was holding up.
//
// A waiter is woken under the mutex: its handler is posted to its own executor (which only queues
// it, never runs it there), and only then does the wait leave its runtime's list. The runtime's
// end withdraws its waits under the same mutex (runtime_waiters.hpp), so it finds each one either
// still queued, and drops it, or already posted to its strands, which end after it.
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "tirna/platform/async/detail/runtime_waiters.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::platform::async::detail {

// A suspended task's completion; calling it resumes the task through its own executor.
template <class Value>
using WaitHandler = std::move_only_function<void(boost::system::error_code, Value)>;

template <class Value, class Handler>
WaitHandler<Value> erase_handler(Handler handler) {
  return [handler = std::move(handler)](boost::system::error_code code, Value value) mutable {
    boost::asio::post(boost::asio::append(std::move(handler), code, std::move(value)));
  };
}

// A queued wait: the task's completion and its place in its runtime's list.
template <class Value>
struct Waiter {
  WaitHandler<Value> handler;
  RuntimeWaiters::Enrolment enrolment;
};

// Wakes `waiter`; called under the primitive's mutex. The wait leaves its runtime's list only
// once its handler is posted.
template <class Value>
void complete(Waiter<Value> waiter, boost::system::error_code code, Value value) {
  waiter.handler(code, std::move(value));
}

template <class Value, class Tag = std::monostate>
class WaitQueue {
 public:
  struct Entry {
    std::uint64_t id;
    Tag tag;
    Waiter<Value> waiter;
  };

  // The id the next push gets.
  std::uint64_t next_id() const noexcept { return next_id_; }
  void push(Tag tag, Waiter<Value> waiter) { entries_.push_back(Entry{next_id_++, std::move(tag), std::move(waiter)}); }

  // Removes the waiter `id` if it is still waiting.
  std::optional<Waiter<Value>> take(std::uint64_t id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->id == id) {
        auto waiter = std::move(it->waiter);
        entries_.erase(it);
        return waiter;
      }
    }
    return std::nullopt;
  }

  // Removes the waiters whose tag `wanted` accepts, in their order.
  template <class Wanted>
  std::vector<Waiter<Value>> take_if(Wanted wanted) {
    std::vector<Waiter<Value>> taken;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (wanted(it->tag)) {
        taken.push_back(std::move(it->waiter));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    return taken;
  }

  bool empty() const noexcept { return entries_.empty(); }
  const Tag& front_tag() const { return entries_.front().tag; }
  Waiter<Value> pop_front() {
    auto waiter = std::move(entries_.front().waiter);
    entries_.pop_front();
    return waiter;
  }

 private:
  std::list<Entry> entries_;
  std::uint64_t next_id_ = 0;
};

// The runtime's end taking the wait `id` out of `weak`'s queue.
template <class Value, class Core>
void withdraw(const std::weak_ptr<Core>& weak, std::uint64_t id) {
  auto core = weak.lock();
  if (!core) return;
  std::optional<Waiter<Value>> taken;
  {
    std::lock_guard lock(core->mutex);
    taken = core->waiters.take(id);
    if (taken) core->after_cancel();
  }
  // `taken` drops the task here, outside the lock, as the task's end may use this primitive.
}

// Suspends the calling task on `core->waiters` unless `ready(*core)`, called under the mutex,
// yields a value at once. Cancelling the task removes it from the queue (operation_aborted).
template <class Value, class Core, class Tag, class Ready>
Task<Value> wait_on(std::shared_ptr<Core> core, Tag tag, Ready ready) {
  boost::asio::use_awaitable_t<Executor> token;
  return boost::asio::async_initiate<boost::asio::use_awaitable_t<Executor>,
                                     void(boost::system::error_code, Value)>(
      [core = std::move(core), tag = std::move(tag), ready = std::move(ready)](auto handler) mutable {
        std::unique_lock lock(core->mutex);
        if (std::optional<Value> value = ready(*core)) {
          lock.unlock();
          boost::asio::post(boost::asio::append(std::move(handler), boost::system::error_code{}, std::move(*value)));
          return;
        }
        const std::uint64_t id = core->waiters.next_id();
        auto enrolment = RuntimeWaiters::of(boost::asio::get_associated_executor(handler))
                             ->enrol([weak = std::weak_ptr<Core>(core), id] { withdraw<Value>(weak, id); });
        if (!enrolment) return;  // the runtime has ended: the task goes with its handler, after the lock
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        core->waiters.push(std::move(tag), Waiter<Value>{erase_handler<Value>(std::move(handler)), std::move(*enrolment)});
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr<Core>(core), id](boost::asio::cancellation_type_t) {
            auto owner = weak.lock();
            if (!owner) return;
            std::lock_guard cancel_lock(owner->mutex);
            auto removed = owner->waiters.take(id);
            if (!removed) return;  // already woken: the wake-up stands
            owner->after_cancel();
            complete<Value>(std::move(*removed), boost::asio::error::operation_aborted, Value{});
          });
        }
      },
      token);
}

}  // namespace tirna::platform::async::detail
