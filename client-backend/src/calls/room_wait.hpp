#pragma once
// What a running room waits on: its commands, the presence timer (8 s), the update timer
// (300 ms) and, in a media-server room, the connection-lost flag. Each round looks at the sources
// from a randomly drawn first one, so none starves the others; a tick that fell due while the
// room was busy still fires, one per round, until the schedule has caught up.

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <variant>

#include "calls/room_handle.hpp"
#include "loop/inbox.hpp"
#include "loop/wake.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/async/watch.hpp"

namespace tirna::backend {

inline constexpr std::chrono::seconds kPresencePeriod{8};
inline constexpr std::chrono::milliseconds kUpdatePeriod{300};

class RoomWait {
 public:
  struct CommandsEnded {};
  struct PresenceTick {};
  struct UpdateTick {};
  struct Lost {};
  using Ready = std::variant<RoomCommand, CommandsEnded, PresenceTick, UpdateTick, Lost>;

  // Both timers' first ticks are due at once.
  RoomWait(Inbox<RoomCommand> commands, std::shared_ptr<Wake> wake, platform::async::Executor executor,
           std::optional<platform::async::Watch> lost);
  ~RoomWait();
  RoomWait(const RoomWait&) = delete;
  RoomWait& operator=(const RoomWait&) = delete;

  platform::async::Task<Ready> next();

  struct Schedule;

 private:
  std::optional<Ready> look(int first);

  Inbox<RoomCommand> commands_;
  std::shared_ptr<Wake> wake_;
  std::shared_ptr<Schedule> presence_, update_;
  std::shared_ptr<std::atomic<bool>> lost_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<platform::async::TaskHandle> pings_;
  std::minstd_rand random_{std::random_device{}()};
};

}  // namespace tirna::backend
