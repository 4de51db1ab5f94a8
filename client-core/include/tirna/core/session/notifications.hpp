#pragma once
// The notification loop: the node's event WebSocket kept open while the session lives, and for
// every conversation a frame names, a handler that starts fetching it. After each connection is
// opened every stored conversation is handed to the handler once, so what arrived while the
// socket was closed is fetched too.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Called on the loop's own task; it must return at once (it only starts a task).
using ConversationHandler = std::function<void(const std::shared_ptr<Session>&, const common::Uuid&)>;

// The conversation an event frame names: a JSON object whose "conversation_id" is a UUID string.
std::optional<common::Uuid> conversation_in_frame(std::string_view frame);

struct ListenTimings {
  std::chrono::milliseconds silence = std::chrono::seconds(60);  // without any frame: reconnect
  std::chrono::milliseconds after_end = std::chrono::milliseconds(500);
  std::chrono::milliseconds after_failure = std::chrono::seconds(3);
};

// One connection, from opening the socket (with one re-login after a 401) until it ends: success
// when the node ended it, else the failure, "core-listen-1" after the silence limit. Holds the
// session only while it connects, so a dropped session ends the pass; a session that has ended
// or is gone also ends it, with success.
platform::async::Task<common::Result<void>> listen(std::weak_ptr<Session> session, const ConversationHandler& handler,
                                                   const ListenTimings& timings = {});

// Starts the session's notification task on `executor`: listen again and again, 500 ms after a
// pass the node ended and 3 s after a failed one, until the node reports that the account's key
// has changed or the session ends or is dropped. The returned handle may be dropped.
platform::async::TaskHandle start_listen_task(platform::async::Executor executor,
                                              const std::shared_ptr<Session>& session, ConversationHandler handler,
                                              ListenTimings timings = {});

}  // namespace tirna::core
