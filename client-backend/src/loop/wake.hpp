#pragma once
// What the loop sleeps on while none of its sources is ready: any source that gets something
// (a command, a signal, a due tick) pings it. A ping while the loop is awake is remembered once,
// so pings never pile up beyond one per turn of the loop.

#include <atomic>

#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

class Wake {
 public:
  Wake();
  // Thread-safe; never waits.
  void ping();
  // Called by the loop before it looks at its sources: a ping from now on wakes the next wait.
  void arm() noexcept { pending_.store(false); }
  // Returns after a ping (perhaps one that came before the sources were looked at).
  platform::async::Task<void> wait();

 private:
  struct Ping {};
  std::atomic<bool> pending_{false};
  platform::async::Sender<Ping> sender_;
  platform::async::Receiver<Ping> receiver_;
  Wake(std::pair<platform::async::Sender<Ping>, platform::async::Receiver<Ping>> channel);
};

}  // namespace tirna::backend
