#pragma once
// A transfer awaited beside a timer: `on_tick` runs at once and then every 250 ms until the
// transfer ends, so progress reaches the window at most four times a second.

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <utility>

#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::backend {

inline constexpr std::chrono::milliseconds kProgressPeriod{250};

namespace detail {
template <class T>
platform::async::Task<void> deliver(platform::async::Task<T> transfer, platform::async::Sender<T> result) {
  T outcome = co_await std::move(transfer);
  result.send(std::move(outcome));
}
}  // namespace detail

template <class T, class OnTick>
platform::async::Task<T> with_progress(platform::async::Task<T> transfer, OnTick on_tick) {
  auto channel = platform::async::make_channel<T>();
  platform::async::Receiver<T> outcome = std::move(channel.second);
  auto executor = co_await boost::asio::this_coro::executor;
  platform::async::spawn(executor, detail::deliver(std::move(transfer), std::move(channel.first)));
  for (;;) {
    on_tick();
    auto receiving = outcome.receive();
    auto received = co_await platform::async::with_timeout(std::move(receiving), kProgressPeriod);
    if (!received) continue;  // the tick
    // The channel ends without a value only when the transfer was dropped with the runtime.
    if (!*received) throw boost::system::system_error(boost::asio::error::operation_aborted);
    co_return std::move(**received);
  }
}

}  // namespace tirna::backend
