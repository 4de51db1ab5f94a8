#pragma once
// Running blocking calls on a separate thread pool, so that the runtime's worker threads never
// block: password derivation, image work and file I/O on the runtime's blocking pool
// (offload_blocking), SQLite on the store's own connection threads (offload with its pool).

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "tirna/platform/async/runtime_gate.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::platform::async {

namespace detail {
// What a blocking call produced, handed from the pool thread to the awaiting task.
template <class R>
struct OffloadOutcome {
  std::optional<R> value;
  std::exception_ptr error;
  template <class F>
  void run(F& fn) {
    try {
      value.emplace(fn());
    } catch (...) {
      error = std::current_exception();
    }
  }
  R take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct OffloadOutcome<void> {
  std::exception_ptr error;
  template <class F>
  void run(F& fn) {
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
  }
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

template <class R, class F>
Task<void> run_on_pool(boost::asio::thread_pool& pool, F fn, std::shared_ptr<OffloadOutcome<R>> outcome) {
  boost::asio::use_awaitable_t<Executor> token;
  return boost::asio::async_initiate<boost::asio::use_awaitable_t<Executor>, void()>(
      [&pool, fn = std::move(fn), outcome = std::move(outcome)](auto handler) mutable {
        // The awaiting task's runtime may end while the call waits or runs: the call and its
        // wake-up go through the runtime's gate.
        auto gate = RuntimeGate::of(boost::asio::get_associated_executor(handler));
        auto pending = gate->keep([handler = std::move(handler)]() mutable { boost::asio::post(std::move(handler)); });
        boost::asio::post(pool, [fn = std::move(fn), outcome = std::move(outcome), gate = std::move(gate),
                                 pending = std::move(pending)]() mutable {
          if (gate->begin(pending)) outcome->run(fn);
          gate->hand_over(pending);
        });
      },
      token);
}
}  // namespace detail

// Runs `fn` on `pool` and resumes the awaiting task on its own executor with fn's result; an
// exception thrown by fn is rethrown to the awaiting task. A started call cannot be interrupted,
// so the awaiting task waits for it to finish even when cancelled.
template <class F>
Task<std::invoke_result_t<F&>> offload(boost::asio::thread_pool& pool, F fn) {
  using R = std::invoke_result_t<F&>;
  auto outcome = std::make_shared<detail::OffloadOutcome<R>>();
  co_await detail::run_on_pool<R>(pool, std::move(fn), outcome);
  co_return outcome->take();
}

// The blocking pool of the Runtime whose io_context `executor` (or a strand of it) runs on; null
// for an executor of no Runtime.
boost::asio::thread_pool* blocking_pool_of(const Executor& executor);

// Runs `fn` as offload does, on the blocking pool of the Runtime that runs the awaiting task. A
// task on an executor of no Runtime runs `fn` itself.
template <class F>
Task<std::invoke_result_t<F&>> offload_blocking(F fn) {
  boost::asio::thread_pool* pool = blocking_pool_of(co_await boost::asio::this_coro::executor);
  if (pool == nullptr) co_return fn();
  co_return co_await offload(*pool, std::move(fn));
}

}  // namespace tirna::platform::async
