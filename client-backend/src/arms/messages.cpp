/*
 * Sends texts, forwards, reactions, edits, deletions and typing signals, and polls a
 * conversation's activity. Reactions, edits and deletions travel as payloads through the same
 * core::send_message as plain texts and share one helper that answers only a refusal. A sent text
 * is shown to the window under the id that the send returned. Link previews and forwards are
 * spawned as tasks that own their data and a share of the session, since they can outlast the
 * command.
 */
#include "arms/messages.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arms/not_built.hpp"
#include "tasks/classify.hpp"
#include "tasks/control_payloads.hpp"
#include "tasks/delete_local_file.hpp"
#include "tasks/forward_task.hpp"
#include "tasks/link_preview_task.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/requests/people.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/link_preview/extract.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using C = BackendCommand;

Task<void> send_text(Backend& backend, C::SendMessage command) {
  const std::shared_ptr<core::Session> session = backend.signed_in->session;
  // A reply is wrapped only for sending. The window gets the bare text below and learns of the
  // reply through a separate ReplyLink.
  const std::string payload = command.reply_to ? reply_payload(*command.reply_to, command.text) : command.text;
  auto sent = co_await core::send_message(*session, command.conversation, payload);
  if (!sent) {
    backend.events.send(BackendEvent::Error{std::move(sent).error()});
    co_return;
  }
  const std::int64_t id = *sent;
  std::vector<DisplayEntry> entries{{id, display_text(command.text, true), true}};
  // The message itself goes first, because the MessageSender and ReplyLink events after it refer
  // to its id.
  backend.events.send(BackendEvent::Messages{std::move(entries), command.conversation, false});
  backend.events.send(BackendEvent::MessageSender{command.conversation, session->user_id(), id});
  if (command.reply_to) backend.events.send(BackendEvent::ReplyLink{command.conversation, id, *command.reply_to});
  // A preview task starts only if the command asks for one and the text holds a link. The text is
  // moved into the task, so this has to stay the last use of command.text.
  if (command.link_preview && link_preview::find_first_link(command.text)) {
    platform::async::spawn(backend.executor, link_preview_task(session, backend.session_events(),
                                                               std::move(command.text), command.conversation, id));
  }
}

// A change of a shown message whose only answer is its refusal, when it cannot be sent.
Task<bool> send_change(Backend& backend, const std::string& payload, BackendEvent::ChangeRefused& change) {
  // On success the change is left untouched and no event is sent. On refusal it is moved into the
  // event, so a caller must not read it after a false result.
  auto sent = co_await core::send_message(*backend.signed_in->session, change.conversation_id, payload);
  if (sent) co_return true;
  change.reason = std::move(sent).error();
  backend.events.send(BackendEvent::ChangeRefused{std::move(change)});
  co_return false;
}

Task<void> forward(Backend& backend, C::ForwardMessage command) {
  const std::shared_ptr<core::Session> session = backend.signed_in->session;
  common::Uuid target = command.target;
  // An all-zero target does not name an existing conversation; it asks for the one that is made or
  // found here.
  if (target == common::Uuid{}) {
    // The saved-messages conversation: the user alone.
    const std::vector<std::string> names{session->username()};
    auto made = co_await core::start_group_conversation(*session, names, true);
    if (!made) {
      backend.events.send(BackendEvent::Error{std::move(made).error()});
      co_return;
    }
    target = *made;
    // The list goes out before the forward is spawned, so the window can hear of the target first.
    // A failed read of the list does not stop the forward.
    if (auto listed = co_await core::stored_conversations(*session)) {
      backend.events.send(BackendEvent::Conversations{std::move(*listed)});
    }
  }
  // The request owns its texts, moved out of the command, because the spawned task may run after
  // this coroutine has returned.
  ForwardRequest request{target,          session->user_id(),    std::move(command.from), std::move(command.text),
                         command.source, command.original_sender};
  platform::async::spawn(backend.executor, forward_task(session, backend.session_events(), std::move(request)));
}

Task<void> post_typing(Backend& backend, const common::Uuid& conversation) {
  // The id is copied so that the callback holds its own value. The result of the request is
  // dropped: a typing signal that fails is not reported.
  const common::Uuid id = conversation;
  (void)co_await core::authed_request(*backend.signed_in->session, [id](const core::NodeApi& api, std::string_view token) {
    return core::post_typing(api, token, id);
  });
}

Task<void> poll_activity(Backend& backend, const common::Uuid& conversation) {
  core::Session& session = *backend.signed_in->session;
  const common::Uuid id = conversation;
  auto typing = co_await core::authed_request(session, [id](const core::NodeApi& api, std::string_view token) {
    return core::get_typing(api, token, id);
  });
  // Typing and presence are independent: if one request fails, its event is left out and the other
  // is still asked for and sent.
  if (typing) backend.events.send(BackendEvent::Typing{std::move(*typing), id});
  auto present = co_await core::authed_request(session, [id](const core::NodeApi& api, std::string_view token) {
    return core::get_presence(api, token, id);
  });
  if (present) backend.events.send(BackendEvent::Presence{std::move(*present), id});
}

}  // namespace

Task<void> run_messages_command(Backend& backend, BackendCommand& command) {
  auto& value = command.value;
  if (auto* text = std::get_if<C::SendMessage>(&value)) {
    co_await send_text(backend, std::move(*text));
  } else if (auto* forwarded = std::get_if<C::ForwardMessage>(&value)) {
    co_await forward(backend, std::move(*forwarded));
  } else if (auto* reaction = std::get_if<C::SendReaction>(&value)) {
    const std::string payload = reaction_payload(reaction->message_id, reaction->emoji, reaction->add);
    // The refusal event is filled in before sending and repeats what was attempted, here the emoji
    // and whether it was being added. Its last field only holds the place of the reason, which
    // send_change sets.
    BackendEvent::ChangeRefused change{BackendEvent::ChangeRefused::Kind::Reaction, reaction->conversation,
                                       reaction->message_id, reaction->emoji, reaction->add, common::Error("")};
    co_await send_change(backend, payload, change);
  } else if (auto* edit = std::get_if<C::EditMessage>(&value)) {
    const std::string payload = edit_payload(edit->message_id, edit->text);
    // An edit uses the same event: the new text stands where a reaction has its emoji, and the add
    // flag is false.
    BackendEvent::ChangeRefused change{BackendEvent::ChangeRefused::Kind::Edit, edit->conversation, edit->message_id,
                                       edit->text, false, common::Error("")};
    co_await send_change(backend, payload, change);
  } else if (auto* deletion = std::get_if<C::DeleteMessage>(&value)) {
    const std::string payload = delete_payload(deletion->message_id);
    BackendEvent::ChangeRefused change{BackendEvent::ChangeRefused::Kind::Delete, deletion->conversation,
                                       deletion->message_id, "", false, common::Error("")};
    // The file is removed only once the deletion has been sent; after a refusal the message
    // remains, and so does its file.
    if (co_await send_change(backend, payload, change)) {
      // The deleted message's file goes too: its blob on the node, then the local copies.
      const std::shared_ptr<core::Session> session = backend.signed_in->session;
      // The message is paired with the user's own id as its sender.
      DeletedMessages own{{deletion->message_id, session->user_id()}};
      co_await delete_local_file(*session, deletion->conversation, std::move(own));
    }
  } else if (auto* typing = std::get_if<C::SendTyping>(&value)) {
    co_await post_typing(backend, typing->conversation);
  } else if (auto* poll = std::get_if<C::PollActivity>(&value)) {
    co_await poll_activity(backend, poll->conversation);
  } else {
    // The file commands have their own family.
    answer_not_built(backend);
  }
}

}  // namespace tirna::backend
