#pragma once
// The backend's one long-running task: it waits on the window's commands, a 2-second ticker and
// its internal signals at once, handles whichever is ready (the first one looked at drawn at
// random each turn, so none of the three can starve the others), and runs each command to its
// end before the next. It ends when the commands end.

#include <memory>

#include "loop/event_sink.hpp"
#include "loop/inbox.hpp"
#include "loop/wake.hpp"
#include "tirna/backend/call_setup.hpp"
#include "tirna/backend/clock.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/backend/files_registry.hpp"
#include "tirna/platform/async/task.hpp"

namespace boost::asio {
class thread_pool;
}

namespace tirna::backend {

struct LoopParts {
  EventSink events;
  Inbox<BackendCommand> commands;
  std::shared_ptr<Wake> wake;
  std::shared_ptr<MonotonicClock> clock;
  platform::async::Executor executor;
  boost::asio::thread_pool* blocking = nullptr;
  std::shared_ptr<FilesRegistry> files;  // none: one of the backend's own
  std::shared_ptr<const CallSetup> calls;  // none: made on the first join
};

inline constexpr std::chrono::seconds kTickPeriod{2};

platform::async::Task<void> run_backend_loop(LoopParts parts);

}  // namespace tirna::backend
