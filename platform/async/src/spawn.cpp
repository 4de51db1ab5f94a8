#include "tirna/platform/async/spawn.hpp"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <exception>

#include "tirna/platform/async/time.hpp"

namespace tirna::platform::async {

struct TaskHandle::State {
  Executor executor;
  boost::asio::cancellation_signal signal;
  std::atomic<bool> done = false;
};

void TaskHandle::cancel() const {
  if (!state_) return;
  // The signal is not thread-safe: emit it on the task's executor, where the task's steps run.
  boost::asio::dispatch(state_->executor, [state = state_] {
    if (!state->done) state->signal.emit(boost::asio::cancellation_type::terminal);
  });
}

bool TaskHandle::done() const { return !state_ || state_->done; }

TaskHandle spawn(Executor executor, Task<void> task) {
  // A strand of its own keeps the task's steps and a cancel() from another thread apart.
  auto state = std::make_shared<TaskHandle::State>();
  state->executor = boost::asio::make_strand(executor);
  boost::asio::co_spawn(state->executor, std::move(task),
                        boost::asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr error) {
                          state->done = true;
                          if (error && !detail::is_cancellation(error)) std::rethrow_exception(error);
                        }));
  return TaskHandle(std::move(state));
}

}  // namespace tirna::platform::async
