#pragma once
// Sleeping and time limits on awaits.

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <type_traits>

#include "tirna/platform/async/task.hpp"

namespace tirna::platform::async {

using Duration = std::chrono::steady_clock::duration;

// Waits for `duration` without blocking a thread.
Task<void> sleep(Duration duration);

// The outcome of a wait whose time limit passed.
struct TimedOut {
  friend bool operator==(TimedOut, TimedOut) = default;
};

template <class T>
using Timed = std::expected<T, TimedOut>;

namespace detail {
bool is_cancellation(const std::exception_ptr& error) noexcept;

// Lets the inner task yield a type without a default value through co_spawn.
template <class T>
Task<std::optional<T>> as_optional(Task<T> task) {
  co_return co_await std::move(task);
}

// The race of `task` against a timer. Its steps (the task's, the timer's and the cancellation one
// sends the other) touch shared state unguarded, so it must run on a strand.
template <class T>
Task<std::optional<Timed<T>>> race_with_timer(Task<T> task, Duration limit) {
  auto strand = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(strand, limit);
  if constexpr (std::is_void_v<T>) {
    auto group = boost::asio::experimental::make_parallel_group(
        boost::asio::co_spawn(strand, std::move(task), boost::asio::deferred), timer.async_wait(boost::asio::deferred));
    auto [order, error, timer_error] = co_await group.async_wait(
        boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable_t<Executor>{});
    if (!error) co_return Timed<void>{};
    if (!timer_error && is_cancellation(error)) co_return std::unexpected(TimedOut{});
    std::rethrow_exception(error);
  } else {
    auto group = boost::asio::experimental::make_parallel_group(
        boost::asio::co_spawn(strand, as_optional(std::move(task)), boost::asio::deferred),
        timer.async_wait(boost::asio::deferred));
    auto [order, error, value, timer_error] = co_await group.async_wait(
        boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable_t<Executor>{});
    if (!error) co_return Timed<T>(std::move(*value));
    if (!timer_error && is_cancellation(error)) co_return std::unexpected(TimedOut{});
    std::rethrow_exception(error);
  }
}
}  // namespace detail

// Awaits `task`, but at most for `limit`. When the limit passes first the task is cancelled,
// awaited until it has unwound, and the result is TimedOut. A task that still produces its value
// while being cancelled gives that value (so a value it already took, such as a channel message,
// is never lost). Exceptions of the task other than the cancellation are rethrown; cancelling the
// awaiting task cancels both and rethrows the cancellation.
//
// Safe from any task: the race runs on a strand of its own over the awaiting task's executor. When
// that executor is itself a strand, the task's steps stay serialized with everything on it.
template <class T>
Task<Timed<T>> with_timeout(Task<T> task, Duration limit) {
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  // The awaiting task's cancellation reaches the race through a signal this call owns. Asio's own
  // forwarding hands a bare pointer to its signal over to the strand, and the awaiting task may
  // finish and free that signal before the strand gets to it.
  auto forward = std::make_shared<boost::asio::cancellation_signal>();
  boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
  auto awaiting = state.slot();
  if (awaiting.is_connected()) {
    awaiting.assign([strand, forward](boost::asio::cancellation_type type) {
      boost::asio::dispatch(strand, [forward, type] { forward->emit(type); });
    });
  }
  auto timed = co_await boost::asio::co_spawn(
      strand, detail::race_with_timer(std::move(task), limit),
      boost::asio::bind_cancellation_slot(forward->slot(), boost::asio::use_awaitable_t<Executor>{}));
  co_return std::move(*timed);
}

}  // namespace tirna::platform::async
