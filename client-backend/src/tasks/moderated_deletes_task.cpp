/*
 * Makes one authorised request for a conversation's moderated deletions and passes the answer on
 * together with the conversation id.
 */
#include "tasks/moderated_deletes_task.hpp"

#include <utility>

#include "tirna/common/diagnostics.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::backend {

// The parameters are references used after a suspension, so the caller must keep all three objects
// alive until the task ends.
platform::async::Task<void> moderated_deletes_task(core::Session& session, const EventSink& events,
                                                   const common::Uuid& conversation_id) {
  auto deleted = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::get_moderated_deletes(api, token, conversation_id);
  });
  if (!deleted) {
    common::write_diagnostic("не смог получить удалённые модератором: " + deleted.error().chain_text());
    co_return;
  }
  events.send(BackendEvent::ModeratedDeletes{std::move(*deleted), conversation_id});
}

}  // namespace tirna::backend
