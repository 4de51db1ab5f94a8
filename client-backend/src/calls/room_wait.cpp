/*
 * Turns a room's commands, its two timers and the loss of its connection into one awaited result
 * at a time. The spawned tasks only ping the shared wake; what is ready is decided in look(), on
 * the room's own coroutine. Each timer's schedule is shared with its ping task, so a tick taken by
 * the room also moves the instant that task next sleeps towards.
 */
#include "calls/room_wait.hpp"

#include <mutex>

#include "tirna/platform/async/time.hpp"

namespace tirna::backend {

namespace async = platform::async;
using async::Task;
using Clock = std::chrono::steady_clock;

// One timer's due instants; the ping task and the room share it.
struct RoomWait::Schedule {
  explicit Schedule(Clock::duration period) : period(period), next(Clock::now()) {}
  bool take_due() {
    std::lock_guard held(mutex);
    if (Clock::now() < next) return false;
    // Steps on from the old due instant, not from now, so late ticks are kept: with a 300 ms
    // period and a room 1000 ms late, the instants 0, 300, 600 and 900 are each taken before it
    // returns false.
    next += period;
    return true;
  }
  Clock::time_point due() const {
    std::lock_guard held(mutex);
    return next;
  }
  const Clock::duration period;
  mutable std::mutex mutex;
  Clock::time_point next;
};

namespace {

// Pings the room whenever its schedule falls due.
Task<void> ping_when_due(std::shared_ptr<RoomWait::Schedule> schedule, std::weak_ptr<Wake> wake) {
  for (;;) {
    const auto wait = schedule->due() - Clock::now();
    // An overdue tick gives no positive wait, so the ping goes out at once, and again at most 20
    // ms later until the room has taken it.
    if (wait > wait.zero()) co_await async::sleep(wait);
    auto woken = wake.lock();
    if (!woken) co_return;
    woken->ping();
    // The room takes the tick; the next ping waits for the next due instant.
    co_await async::sleep(std::min<Clock::duration>(schedule->period, std::chrono::milliseconds(20)));
  }
}

Task<void> ping_when_lost(async::Watch lost, std::shared_ptr<std::atomic<bool>> flag, std::weak_ptr<Wake> wake) {
  (void)co_await lost.wait();  // set, or nobody can set it any more: either way the room is lost
  // Set before the ping, so that the look which the ping causes already finds it.
  flag->store(true);
  if (auto woken = wake.lock()) woken->ping();
}

}  // namespace

RoomWait::RoomWait(Inbox<RoomCommand> commands, std::shared_ptr<Wake> wake, async::Executor executor,
                   std::optional<async::Watch> lost)
    : commands_(std::move(commands)),
      wake_(std::move(wake)),
      presence_(std::make_shared<Schedule>(kPresencePeriod)),
      update_(std::make_shared<Schedule>(kUpdatePeriod)) {
  pings_.push_back(async::spawn(executor, ping_when_due(presence_, wake_)));
  pings_.push_back(async::spawn(executor, ping_when_due(update_, wake_)));
  if (lost) pings_.push_back(async::spawn(executor, ping_when_lost(*lost, lost_, wake_)));
}

RoomWait::~RoomWait() {
  for (const auto& ping : pings_) ping.cancel();
}

std::optional<RoomWait::Ready> RoomWait::look(int first) {
  // Goes once round all four sources: first = 2 tries update, lost, commands, presence.
  for (int i = 0; i < 4; ++i) {
    switch ((first + i) % 4) {
      case 0: {
        auto taken = commands_.take();
        if (taken.message) return Ready(std::in_place_type<RoomCommand>, std::move(*taken.message));
        if (taken.ended) return CommandsEnded{};
        break;
      }
      case 1:
        if (presence_->take_due()) return PresenceTick{};
        break;
      case 2:
        if (update_->take_due()) return UpdateTick{};
        break;
      default:
        if (lost_->load()) return Lost{};
        break;
    }
  }
  return std::nullopt;
}

Task<RoomWait::Ready> RoomWait::next() {
  std::uniform_int_distribution<int> first(0, 3);
  for (;;) {
    // Armed before the look, so that a ping arriving between the look and the wait is not missed.
    wake_->arm();
    if (auto ready = look(first(random_))) co_return std::move(*ready);
    co_await wake_->wait();
  }
}

}  // namespace tirna::backend
