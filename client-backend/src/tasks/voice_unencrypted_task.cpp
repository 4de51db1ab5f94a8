#include "tasks/voice_unencrypted_task.hpp"

#include <utility>

#include "tirna/core/requests/conversation_state.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::backend {

platform::async::Task<void> voice_unencrypted_task(core::Session& session, const EventSink& events) {
  auto listed = co_await core::authed_request(session, [](const core::NodeApi& api, std::string_view token) {
    return core::get_voice_unencrypted_conversations(api, token);
  });
  // A node without the list (none) is not a node whose calls are all encrypted.
  if (!listed || !*listed) co_return;
  events.send(BackendEvent::VoiceUnencryptedConversations{std::move(**listed)});
}

}  // namespace tirna::backend
