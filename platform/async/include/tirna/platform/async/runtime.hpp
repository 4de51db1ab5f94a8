#pragma once
// The multi-threaded runtime: an io_context run by worker threads, and a separate pool of
// threads for blocking work (see offload.hpp).

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <cstddef>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "tirna/platform/async/task.hpp"

namespace tirna::platform::async {

class Runtime {
 public:
  // `workers` threads run the tasks; `blocking_threads` run offloaded blocking calls.
  explicit Runtime(std::size_t workers = default_workers(), std::size_t blocking_threads = 2);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() { return context_.get_executor(); }
  boost::asio::thread_pool& blocking_pool() { return blocking_; }

  // Stops the workers and the blocking pool and joins their threads; tasks still suspended are
  // destroyed with the runtime. Idempotent. Must not be called from one of the runtime's own
  // threads (it would wait for itself): that throws std::logic_error.
  void stop();

  // Runs `task` on a strand of the runtime and waits for its result on the calling thread (which
  // must not be a runtime thread). An exception thrown by the task is rethrown here.
  // Results need not be default-constructible.
  template <class T>
  T block_on(Task<T> task) {
    if constexpr (std::is_void_v<T> || std::is_default_constructible_v<T>) {
      return boost::asio::co_spawn(boost::asio::make_strand(executor()), std::move(task), boost::asio::use_future)
          .get();
    } else {
      // The future's value is default-constructed before it is set.
      auto wrapped = [](Task<T> inner) -> Task<std::optional<T>> { co_return co_await std::move(inner); };
      return *block_on(wrapped(std::move(task)));
    }
  }

  static std::size_t default_workers();

 private:
  bool on_own_thread() const;

  boost::asio::io_context context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  bool stopped_ = false;
};

}  // namespace tirna::platform::async
