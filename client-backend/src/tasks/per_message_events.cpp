/*
 * Turns a classified batch into one event per item, group after group, all under the same
 * conversation id. Emoji, edited texts and previews are moved out of their items, so the caller
 * must not read them from `split` afterwards.
 */
#include "tasks/per_message_events.hpp"

#include <utility>

namespace tirna::backend {

void send_per_message_events(const EventSink& events, const common::Uuid& conversation_id, MessageSplit& split,
                             std::vector<PreviewItem> previews) {
  for (const auto& sender : split.senders) {
    events.send(BackendEvent::MessageSender{conversation_id, sender.sender_id, sender.message_id});
  }
  for (auto& reaction : split.reactions) {
    events.send(BackendEvent::Reaction{std::move(reaction.emoji), conversation_id, reaction.message_id,
                                       reaction.user_id, reaction.add});
  }
  for (auto& edit : split.edits) {
    events.send(
        BackendEvent::MessageEdited{std::move(edit.text), conversation_id, edit.message_id, edit.editor_id, edit.own});
  }
  for (auto& preview : previews) {
    events.send(BackendEvent::LinkPreview{std::move(preview.preview), conversation_id, preview.message_id,
                                          preview.sender_id});
  }
  // Sent after edits and previews, so for a message with several updates in one batch the deletion
  // reaches the window after them.
  for (const auto& deletion : split.deletions) {
    events.send(BackendEvent::MessageDeleted{conversation_id, deletion.deleter_id, deletion.message_id});
  }
  for (const auto& reply : split.replies) {
    events.send(BackendEvent::ReplyLink{conversation_id, reply.reply_id, reply.target_id});
  }
}

}  // namespace tirna::backend
