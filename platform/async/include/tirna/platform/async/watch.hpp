#pragma once
// A boolean flag set once and awaited by many. Waiting also ends when the setter is dropped
// without setting it, so no task waits forever on a flag nobody can set any more.

#include <memory>
#include <utility>

#include "tirna/platform/async/detail/wait_queue.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::platform::async {

enum class WatchResult { set, gone };

namespace detail {
struct WatchCore {
  std::mutex mutex;
  std::optional<WatchResult> outcome;  // empty while waiting
  WaitQueue<WatchResult> waiters;

  void finish(WatchResult result);
  void after_cancel() {}
};
}  // namespace detail

class WatchSetter;
class Watch;
std::pair<WatchSetter, Watch> make_watch();

// The waiting side; copies share the flag.
class Watch {
 public:
  // Resolves with `set` once the flag is set (at once if it already is), or with `gone` when the
  // setter was dropped before setting it.
  Task<WatchResult> wait() const;
  bool is_set() const;

 private:
  friend std::pair<WatchSetter, Watch> make_watch();
  explicit Watch(std::shared_ptr<detail::WatchCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::WatchCore> core_;
};

// The setting side, one per flag; dropping it unset wakes every waiter with `gone`.
class WatchSetter {
 public:
  WatchSetter(WatchSetter&&) noexcept = default;
  WatchSetter& operator=(WatchSetter&& other) noexcept;
  WatchSetter(const WatchSetter&) = delete;
  WatchSetter& operator=(const WatchSetter&) = delete;
  ~WatchSetter();

  // Sets the flag and wakes every waiter; setting again does nothing.
  void set();

 private:
  friend std::pair<WatchSetter, Watch> make_watch();
  explicit WatchSetter(std::shared_ptr<detail::WatchCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::WatchCore> core_;
};

std::pair<WatchSetter, Watch> make_watch();

}  // namespace tirna::platform::async
