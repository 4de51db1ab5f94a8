#pragma once
// Starting detached tasks.
//
// An exception other than cancellation that escapes a detached task is a programming fault:
// nothing awaits the task, so the process ends through std::terminate with that exception
// (the standard terminate handler prints its type and what()), instead of losing it silently.
// A task that ends by being cancelled (operation_aborted) ends quietly.

#include <boost/asio/cancellation_signal.hpp>
#include <memory>

#include "tirna/platform/async/task.hpp"

namespace tirna::platform::async {

// A handle to a spawned task; dropping it leaves the task running.
//
// A handle may outlive the runtime (the execution context) its task was spawned on: once that
// context has gone, the handle no longer holds the task's strand, reports done() and cancel() does
// nothing, so dropping the handle afterwards is safe.
class TaskHandle {
 public:
  TaskHandle() = default;

  // Asks the task to stop: its pending wait throws operation_aborted. Thread-safe; does nothing
  // once the task has ended.
  void cancel() const;

  // True once the task has finished (normally, by exception or by cancellation) or its execution
  // context has shut down.
  bool done() const;

  struct State;

 private:
  friend TaskHandle spawn(Executor executor, Task<void> task);
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Starts `task` on `executor` without waiting for it.
TaskHandle spawn(Executor executor, Task<void> task);

}  // namespace tirna::platform::async
