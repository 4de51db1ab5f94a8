#pragma once
// Hands a task's wake-up from a foreign thread (a pool's, say) to the task's runtime only while
// that runtime lives. A wake-up that came after the runtime ended would be refused and destroy
// the task on the foreign thread, touching the ended runtime's executor there. So a pending
// wake-up is kept in the runtime's gate: the runtime's end drops it on the thread that ends it,
// and the foreign thread hands it over under the gate's lock, which the end also takes.
//
// The foreign call itself may use the awaiting task's frame (its captures by reference), which
// the runtime's end destroys: so the end waits for calls that have begun, and a call that had not
// begun by then never runs.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tirna/platform/async/task.hpp"

namespace tirna::platform::async {

class RuntimeGate {
 public:
  // A wake-up kept until it is handed over or dropped.
  struct Pending {
    std::move_only_function<void()> wake;  // posts the task's continuation; its end drops the task
    bool running = false;                  // its call has begun and not yet been handed over
  };

  // The gate of the runtime that runs `executor` (or a strand of it).
  static std::shared_ptr<RuntimeGate> of(const Executor& executor);

  // Keeps `wake` until hand_over; the runtime's end drops what is still kept.
  std::shared_ptr<Pending> keep(std::move_only_function<void()> wake);
  // Whether the call of `pending` may run: false once the runtime has ended. A call that begins
  // holds the runtime's end off until its hand_over.
  bool begin(const std::shared_ptr<Pending>& pending);
  // Runs the kept wake-up while the runtime lives; nothing once it has ended.
  void hand_over(const std::shared_ptr<Pending>& pending);

  // The runtime's end: waits for begun calls, then drops every kept wake-up; none is handed over
  // from now on.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable calls_ended_;
  bool open_ = true;
  std::size_t running_ = 0;
  // Held here, not only by the foreign thread: a wake-up left after the end must be dropped by
  // the end, on its thread, never where the foreign thread lets go of it.
  std::vector<std::shared_ptr<Pending>> kept_;
};

}  // namespace tirna::platform::async
