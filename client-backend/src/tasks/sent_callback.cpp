#include "tasks/sent_callback.hpp"

#include <utility>
#include <vector>

#include "tasks/classify.hpp"

namespace tirna::backend {

void sent_callback(const SendContext& context, common::Result<SentMessage> result) {
  if (!result) {
    context.events.send(
        BackendEvent::Error{common::Error::message_over("gui-backend-sent-callback-1", std::move(result).error())});
    return;
  }
  std::vector<DisplayEntry> entries{{result->message_id, display_text(std::move(result->payload), true), true}};
  context.events.send(BackendEvent::Messages{std::move(entries), context.conversation_id, false});
  context.events.send(BackendEvent::MessageSender{context.conversation_id, context.own_user_id, result->message_id});
}

}  // namespace tirna::backend
