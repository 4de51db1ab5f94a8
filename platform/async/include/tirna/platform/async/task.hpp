#pragma once
// The coroutine type every asynchronous operation of the client returns, and the executor it runs on.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tirna::platform::async {

using Executor = boost::asio::any_io_executor;

// A lazily started coroutine yielding T. Cancelling the task that awaits it makes the pending
// wait throw boost::system::system_error with boost::asio::error::operation_aborted.
template <class T = void>
using Task = boost::asio::awaitable<T, Executor>;

}  // namespace tirna::platform::async
