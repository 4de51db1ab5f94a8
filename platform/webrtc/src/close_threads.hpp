#pragma once
// The threads that stop connections' pipelines. A connection joins its own when it goes; those of
// connections still alive when the program ends are joined as it ends, so none is still running
// then (LeakSanitizer's tracer crashes on a thread that ends while it stops them all at exit) and
// none is left unjoined.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace tirna::platform::webrtc::detail {

class CloseThreads {
 public:
  static CloseThreads& instance();

  // Starts `work` on a thread of its own; the number names it for `join`.
  std::uint64_t start(std::move_only_function<void()> work);
  // Waits for the thread `start` named; nothing when it was joined already.
  void join(std::uint64_t id);

  ~CloseThreads();

 private:
  CloseThreads() = default;
  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::thread> threads_;  // under mutex_
};

}  // namespace tirna::platform::webrtc::detail
