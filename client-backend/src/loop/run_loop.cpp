#include "loop/run_loop.hpp"

#include <array>
#include <random>
#include <utility>
#include <variant>

#include "calls/call_state.hpp"
#include "loop/backend_state.hpp"
#include "loop/dispatch.hpp"
#include "loop/handle_signal.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::backend {
namespace {

using Instant = MonotonicClock::time_point;

// How long the end waits for a room to leave.
constexpr auto kRoomEndLimit = std::chrono::seconds(10);

// The ticker's schedule: the first tick at the start, then one every period. A tick that falls
// due while an arm runs is not merged with later ones: each fires at a later turn until the
// schedule has caught up.
class Ticker {
 public:
  explicit Ticker(Instant first) : next_(first) {}
  bool due(Instant now) const noexcept { return now >= next_; }
  void fire() noexcept { next_ += kTickPeriod; }

 private:
  Instant next_;
};

// Wakes the loop at every instant of the schedule; the loop itself decides which ticks are due.
platform::async::Task<void> ping_ticks(std::shared_ptr<MonotonicClock> clock, std::weak_ptr<Wake> wake, Instant first) {
  for (Instant at = first;; at += kTickPeriod) {
    co_await clock->sleep_until(at);
    auto woken = wake.lock();
    if (!woken) co_return;
    woken->ping();
  }
}

struct Tick {};
struct CommandsEnded {};
using Ready = std::variant<std::monostate, BackendCommand, Tick, BackendSignal, CommandsEnded>;

// One look at the three sources, from `first` on; the first one that has something wins.
Ready look(int first, const Inbox<BackendCommand>& commands, const Ticker& ticker, Instant now,
           const Inbox<BackendSignal>& signals) {
  for (int i = 0; i < 3; ++i) {
    switch ((first + i) % 3) {
      case 0: {
        auto taken = commands.take();
        if (taken.message) return Ready(std::in_place_type<BackendCommand>, std::move(*taken.message));
        if (taken.ended) return CommandsEnded{};
        break;
      }
      case 1:
        if (ticker.due(now)) return Tick{};
        break;
      default: {
        // The loop holds a sender, so this inbox does not end while it runs.
        auto taken = signals.take();
        if (taken.message) return Ready(std::in_place_type<BackendSignal>, std::move(*taken.message));
        break;
      }
    }
  }
  return std::monostate{};
}

}  // namespace

platform::async::Task<void> run_backend_loop(LoopParts parts) {
  const Instant start = parts.clock->now();
  Backend backend(parts.events, SignalSender(parts.wake), parts.clock, parts.executor, *parts.blocking);
  if (parts.files) backend.files = parts.files;
  backend.calls = parts.calls;
  auto ticker = std::make_unique<Ticker>(start);
  auto tick_pings = platform::async::spawn(parts.executor, ping_ticks(parts.clock, parts.wake, start));
  std::minstd_rand random(std::random_device{}());
  std::uniform_int_distribution<int> first_branch(0, 2);

  for (bool running = true; running;) {
    parts.wake->arm();
    Ready ready = look(first_branch(random), parts.commands, *ticker, parts.clock->now(), backend.signals);
    if (std::holds_alternative<std::monostate>(ready)) {
      co_await parts.wake->wait();
    } else if (auto* command = std::get_if<BackendCommand>(&ready)) {
      co_await run_command(backend, std::move(*command));
    } else if (std::holds_alternative<Tick>(ready)) {
      ticker->fire();
      sort_conversation_users(backend.call, backend.events, parts.clock->now());
    } else if (auto* signal = std::get_if<BackendSignal>(&ready)) {
      co_await handle_signal(backend, std::move(*signal));
    } else {
      running = false;
    }
  }

  // The end, in this order: a room still there leaves (so its connections close while the runtime
  // still runs and its Leave still reaches the conversation), the signals, the ticker, what the
  // periodic sync saw, the call state, the session, the event sender and the window's context,
  // and last the commands.
  if (backend.call.room) co_await backend.call.room->leave_and_wait(kRoomEndLimit);
  backend.signals.close();
  tick_pings.cancel();
  ticker.reset();
  backend.sync_ids.reset();
  backend.call = CallState{};
  co_await backend.sign_out();
  backend.events.close();
  parts.commands.close();
}

}  // namespace tirna::backend
