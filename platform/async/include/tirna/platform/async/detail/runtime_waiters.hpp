#pragma once
// The waits a runtime's tasks have left in the queues of the waiting primitives (a channel's
// receive, a lock, a watch), listed with that runtime so that its end can take them out.
//
// A waiting task's frame belongs to its handler in the primitive's queue, not to the runtime. Were
// the handler left there past the runtime's end, a later send from another thread would post it
// to a strand that no longer exists. So the runtime's end withdraws every listed wait: under the
// primitive's lock it takes the handler out of the queue, and once the lock is released it drops
// the task there, on the ending thread, while the runtime's strands still exist. A primitive posts
// a handler it wakes under the same lock and only then lets the wait leave the list, so the end
// never misses a handler that is half handed over.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "tirna/platform/async/task.hpp"

namespace tirna::platform::async::detail {

class RuntimeWaiters : public std::enable_shared_from_this<RuntimeWaiters> {
 public:
  // Takes one wait out of its primitive's queue and drops its task; run once, by the end.
  using Withdraw = std::move_only_function<void()>;

  // A wait's place in the list; it leaves the list when dropped.
  class Enrolment {
   public:
    Enrolment() = default;
    Enrolment(Enrolment&& other) noexcept;
    Enrolment& operator=(Enrolment&& other) noexcept;
    ~Enrolment();

   private:
    friend class RuntimeWaiters;
    Enrolment(std::shared_ptr<RuntimeWaiters> list, std::uint64_t key) : list_(std::move(list)), key_(key) {}
    std::shared_ptr<RuntimeWaiters> list_;
    std::uint64_t key_ = 0;
  };

  // The list of the runtime that runs `executor` (or a strand of it).
  static std::shared_ptr<RuntimeWaiters> of(const Executor& executor);

  // Lists a wait, with what takes it out; none once the runtime has ended (the wait must then
  // not be queued). Called under the primitive's lock.
  std::optional<Enrolment> enrol(Withdraw withdraw);

  // The runtime's end: withdraws every listed wait; none is listed from now on.
  void close();

 private:
  void leave(std::uint64_t key);

  std::mutex mutex_;  // taken under a primitive's lock, never the other way round
  bool open_ = true;
  std::uint64_t next_key_ = 0;
  std::unordered_map<std::uint64_t, Withdraw> listed_;
};

}  // namespace tirna::platform::async::detail
