#pragma once
// Ties the tasks waiting on transfers to the life of the runtime they run on. A task may still
// wait on a transfer when its runtime ends; were the transfer thread to wake it later, the
// ended runtime would refuse the wake-up and destroy the task right there, on the transfer
// thread, and with it perhaps the last hold on the client, whose end waits for that very
// thread. So when a runtime ends, its tasks' waits are dropped on the thread that ends it, and
// wake-ups are handed over only while the runtime lives.

#include <memory>
#include <mutex>
#include <vector>

#include "tirna/platform/async/task.hpp"
#include "transfer.hpp"

namespace tirna::platform::http {

struct WaiterGate {
  // Held while wake-ups are handed to the runtime, and while it closes; taken with a transfer's
  // lock held, never the other way round.
  std::mutex mutex;
  bool open = true;
  std::vector<std::weak_ptr<ResponseStream::Transfer>> transfers;
};

// The gate of the runtime behind `executor`; `transfer` is woken through it from now on.
void tie_to_runtime(const std::shared_ptr<ResponseStream::Transfer>& transfer, const async::Executor& executor);

}  // namespace tirna::platform::http
