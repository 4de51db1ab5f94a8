#pragma once
// The loop's state between two commands, which every command arm reads and changes: the event
// sink, the signed-in session with its generation, the call state, the conversations the last
// periodic sync saw, the signal inbox, the runtime's executor and blocking pool, and the file
// transfers.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "calls/call_state.hpp"
#include "loop/event_sink.hpp"
#include "loop/session_gate.hpp"
#include "loop/signals.hpp"
#include "tasks/download_permits.hpp"
#include "tirna/backend/call_setup.hpp"
#include "tirna/backend/clock.hpp"
#include "tirna/backend/files_registry.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/task.hpp"

namespace boost::asio {
class thread_pool;
}

namespace tirna::backend {

class ConversationFetches;

struct SignedIn {
  std::shared_ptr<core::Session> session;
  std::uint64_t generation = 0;
  // The conversations whose fetch runs, shared by the notification loop's fetches and the
  // periodic sync.
  std::shared_ptr<ConversationFetches> fetches;
  // The session's notification loop, once started.
  platform::async::TaskHandle listener;
};

struct Backend {
  Backend(EventSink events, SignalSender signals, std::shared_ptr<MonotonicClock> clock,
          platform::async::Executor executor, boost::asio::thread_pool& blocking)
      : events(std::move(events)),
        signals(std::move(signals)),
        clock(std::move(clock)),
        executor(std::move(executor)),
        blocking(&blocking) {}

  EventSink events;
  std::shared_ptr<SessionGate> gate = std::make_shared<SessionGate>();
  std::optional<SignedIn> signed_in;
  CallState call;
  std::optional<std::unordered_set<common::Uuid>> sync_ids;
  SignalSender signals;
  std::shared_ptr<MonotonicClock> clock;
  platform::async::Executor executor;
  boost::asio::thread_pool* blocking = nullptr;
  std::shared_ptr<FilesRegistry> files = std::make_shared<FilesRegistry>();
  std::shared_ptr<DownloadPermits> download_permits = std::make_shared<DownloadPermits>();
  // What call rooms are built with; made on the first join when the backend was given none.
  std::shared_ptr<const CallSetup> calls;

  core::Session* session() const noexcept { return signed_in ? signed_in->session.get() : nullptr; }
  // The sink of the signed-in session's tasks: silent once that session has ended.
  EventSink session_events() const;
  const std::shared_ptr<const CallSetup>& call_setup();

  // Ends the session in the slot (its listener and fetches stop, its MLS work is refused from
  // now on) and puts `session` there under a new generation; the file transfers now use its
  // files folder.
  platform::async::Task<void> install_session(std::shared_ptr<core::Session> session);
  // Ends the session in the slot and leaves the slot empty. Returns once its notification loop
  // has ended, so that its socket is closed while the runtime still runs.
  platform::async::Task<void> sign_out();
};

}  // namespace tirna::backend
