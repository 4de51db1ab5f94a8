#pragma once
// The stop flag of a capture thread: raised once by the window, seen by the thread between two
// frames, and ending any wait of the thread at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tirna::core::video {

class StopSignal {
 public:
  void raise() {
    {
      std::lock_guard lock(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }
  bool raised() const noexcept { return raised_.load(); }
  // Waits up to `limit`; true when the flag is raised.
  bool wait_for(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return raised_.load(); });
  }

 private:
  std::atomic<bool> raised_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace tirna::core::video
