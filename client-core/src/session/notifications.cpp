/*
 * Keeps a background listener on the node's event socket and passes the conversation a frame names
 * to the handler. One pass of listen opens the socket, walks the stored conversations, then reads
 * frames until an error, a silence or the session's end. listen_task repeats such passes with a
 * pause between them. The session is held only weakly during the pause and the wait for frames, so
 * an idle listener does not keep it alive.
 */
#include "tirna/core/session/notifications.hpp"

#include <optional>
#include <string>
#include <utility>

#include "tirna/common/json/value.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/event_socket.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/store/history.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::core {
namespace {

using common::Result;
using platform::async::Task;

// Every stored conversation to the handler, for what the node announced while no socket was open.
Task<void> catch_up(const std::shared_ptr<Session>& session, const ConversationHandler& handler) {
  auto stored = co_await stored_conversations(session->store());
  if (!stored) co_return;
  for (const auto& conversation : *stored) handler(session, conversation.id);
}

// The session has ended or gone; the share taken to look is not kept across the pause.
bool stopped(const std::weak_ptr<Session>& session) {
  const auto alive = session.lock();
  return !alive || alive->ended();
}

Task<void> listen_task(std::weak_ptr<Session> session, ConversationHandler handler, ListenTimings timings) {
  for (;;) {
    auto pass = co_await listen(session, handler, timings);
    if (stopped(session)) co_return;
    // A changed account key ends the listener for good, while other failures lead to a new pass
    // after the pause.
    if (!pass && is_account_key_changed(pass.error())) co_return;
    co_await platform::async::sleep(pass ? timings.after_end : timings.after_failure);
  }
}

}  // namespace

std::optional<common::Uuid> conversation_in_frame(std::string_view frame) {
  auto value = common::json::json_value_from_str(frame);
  if (!value || !value->is_object()) return std::nullopt;
  const auto member = value->find("conversation_id");
  // get_ref needs a string, so the type is checked first; a frame without one yields nullopt, and
  // listen skips it.
  if (member == value->end() || !member->is_string()) return std::nullopt;
  return common::Uuid::parse(member->get_ref<const std::string&>());
}

Task<Result<void>> listen(std::weak_ptr<Session> weak, const ConversationHandler& handler,
                          const ListenTimings& timings) {
  std::optional<EventSocket> socket;
  {
    // This share lives only in the inner block, which closes before the long wait for frames.
    const auto session = weak.lock();
    if (!session || session->ended()) co_return Result<void>{};
    TIRNA_CO_TRY(auto opened,
                 co_await authed_call(*session, [&] { return notification_attempt(session->api(), *session); }));
    socket.emplace(std::move(opened));
    // The socket is already open, so what is announced during this walk can still be read from it;
    // a conversation may reach the handler twice.
    co_await catch_up(session, handler);
  }
  for (;;) {
    // The limit covers one read and starts anew with the next, so even a skipped frame counts as a
    // sign of life.
    auto item = co_await platform::async::with_timeout(socket->read(), timings.silence);
    if (!item) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timings.silence).count();
      co_return common::fail(common::message_error("core-listen-1", {{"as_secs", std::to_string(seconds)}}));
    }
    if (!*item) co_return std::unexpected(std::move(*item).error());
    const auto conversation = conversation_in_frame(**item);
    if (!conversation) continue;
    const auto session = weak.lock();
    if (!session || session->ended()) co_return Result<void>{};
    handler(session, *conversation);
  }
}

platform::async::TaskHandle start_listen_task(platform::async::Executor executor,
                                              const std::shared_ptr<Session>& session, ConversationHandler handler,
                                              ListenTimings timings) {
  auto handle = platform::async::spawn(std::move(executor), listen_task(session, std::move(handler), timings));
  session->attach_listener(handle);
  return handle;
}

}  // namespace tirna::core
