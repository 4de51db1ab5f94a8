/*
 * Suspends a task on a timer of its own executor, and recognises the error by which a cancelled
 * Asio operation ends.
 */
#include "tirna/platform/async/time.hpp"

#include <boost/asio/error.hpp>

namespace tirna::platform::async {

Task<void> sleep(Duration duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable_t<Executor>{});
}

namespace detail {
bool is_cancellation(const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    // A system error with another code is a real failure and gives false.
    return e.code() == boost::asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}
}  // namespace detail

}  // namespace tirna::platform::async
