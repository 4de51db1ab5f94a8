/*
 * Reports a finished send as one error event, or as a message entry followed by its sender.
 */
#include "tasks/sent_callback.hpp"

#include <utility>
#include <vector>

#include "loop/shown.hpp"

namespace tirna::backend {

void sent_callback(const SendContext& context, common::Result<SentMessage> sent) {
  if (!sent) {
    context.events.send(BackendEvent::Error{catalogue_over("gui-backend-sent-callback-1", std::move(sent).error())});
    return;
  }
  // The marker goes in front of the payload, and `own` is set as well.
  std::vector<DisplayEntry> entries{
      DisplayEntry{.message_id = sent->message_id, .text = std::string(kOwnMarker) + sent->payload, .own = true}};
  context.events.send(BackendEvent::Messages{std::move(entries), context.conversation_id, false});
  // Sent second, so it names a message the window has already been given.
  context.events.send(BackendEvent::MessageSender{context.conversation_id, context.own_user_id, sent->message_id});
}

}  // namespace tirna::backend
