/*
 * Implements the monotonic clock over std::chrono::steady_clock and an Asio timer, so a sleep
 * suspends the coroutine instead of blocking a thread.
 */
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tirna/backend/clock.hpp"

namespace tirna::backend {
namespace {

class SteadyClock final : public MonotonicClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  platform::async::Task<void> sleep_until(time_point deadline) override {
    // The timer lives in the coroutine frame; a deadline already past completes without a delay.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
    co_await timer.async_wait(boost::asio::use_awaitable_t<platform::async::Executor>{});
  }
};

}  // namespace

std::shared_ptr<MonotonicClock> steady_monotonic_clock() { return std::make_shared<SteadyClock>(); }

}  // namespace tirna::backend
