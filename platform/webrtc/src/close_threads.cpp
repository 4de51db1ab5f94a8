/*
 * Keeps each started thread in a map under a lock; whoever waits for one first moves it out, so no
 * thread is joined twice.
 */
#include "close_threads.hpp"

namespace tirna::platform::webrtc::detail {

CloseThreads& CloseThreads::instance() {
  // Made on first use, so it goes before the sanitizers' own checks at exit run.
  static CloseThreads threads;
  return threads;
}

std::uint64_t CloseThreads::start(std::move_only_function<void()> work) {
  std::lock_guard lock(mutex_);
  const auto id = next_++;
  threads_.emplace(id, std::thread(std::move(work)));
  return id;
}

void CloseThreads::join(std::uint64_t id) {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    const auto found = threads_.find(id);
    if (found == threads_.end()) return;
    thread = std::move(found->second);
    threads_.erase(found);
  }
  // Joined with the lock released, so other connections can start and join threads while this one
  // finishes.
  thread.join();
}

CloseThreads::~CloseThreads() {
  std::map<std::uint64_t, std::thread> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(threads_);
  }
  for (auto& [id, thread] : left) thread.join();
}

}  // namespace tirna::platform::webrtc::detail
