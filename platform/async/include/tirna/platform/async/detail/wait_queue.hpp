#pragma once
// The waiting machinery shared by the channel, the watch flag and the locks: a FIFO of suspended
// tasks, guarded by the owning primitive's std::mutex, where a cancelled waiter removes itself.
//
// A primitive's core provides `std::mutex mutex`, `WaitQueue<Value, Tag> waiters` and
// `void after_cancel(Deliveries<Value>&)`, which may hand the lock on to waiters that a removed
// waiter was holding up. Handlers are always completed after the mutex is released, through
// their own executor, never inline.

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

template <class Value>
void complete(WaitHandler<Value> handler, boost::system::error_code code, Value value) {
  handler(code, std::move(value));
}

// Completions decided under a primitive's mutex, made once it is released.
template <class Value>
class Deliveries {
 public:
  void add(WaitHandler<Value> handler, Value value) { items_.emplace_back(std::move(handler), std::move(value)); }
  void run() {
    for (auto& [handler, value] : items_) complete(std::move(handler), {}, std::move(value));
    items_.clear();
  }

 private:
  std::vector<std::pair<WaitHandler<Value>, Value>> items_;
};

template <class Value, class Tag = std::monostate>
class WaitQueue {
 public:
  struct Entry {
    std::uint64_t id;
    Tag tag;
    WaitHandler<Value> handler;
  };

  std::uint64_t push(Tag tag, WaitHandler<Value> handler) {
    entries_.push_back(Entry{next_id_, std::move(tag), std::move(handler)});
    return next_id_++;
  }

  // Removes the waiter `id` if it is still waiting.
  std::optional<WaitHandler<Value>> take(std::uint64_t id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->id == id) {
        auto handler = std::move(it->handler);
        entries_.erase(it);
        return handler;
      }
    }
    return std::nullopt;
  }

  bool empty() const noexcept { return entries_.empty(); }
  const Tag& front_tag() const { return entries_.front().tag; }
  WaitHandler<Value> pop_front() {
    auto handler = std::move(entries_.front().handler);
    entries_.pop_front();
    return handler;
  }

 private:
  std::list<Entry> entries_;
  std::uint64_t next_id_ = 0;
};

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
          complete<Value>(erase_handler<Value>(std::move(handler)), {}, std::move(*value));
          return;
        }
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        const std::uint64_t id = core->waiters.push(std::move(tag), erase_handler<Value>(std::move(handler)));
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr<Core>(core), id](boost::asio::cancellation_type_t) {
            auto owner = weak.lock();
            if (!owner) return;
            Deliveries<Value> deliveries;
            std::unique_lock cancel_lock(owner->mutex);
            auto removed = owner->waiters.take(id);
            if (!removed) return;  // already woken: the wake-up stands
            owner->after_cancel(deliveries);
            cancel_lock.unlock();
            complete<Value>(std::move(*removed), boost::asio::error::operation_aborted, Value{});
            deliveries.run();
          });
        }
      },
      token);
}

}  // namespace tirna::platform::async::detail
