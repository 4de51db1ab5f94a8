/*
 * Carries out what the user chose on one message bubble, and undoes it if the node refuses.
 * apply_bubble_action visits the action with an Applier, which changes UiState, sends a backend
 * command, or does both. Edits, deletions and reactions show at once, before any answer.
 * take_back_refused_change later reverses them, using shown_edits for the former text of an edit.
 * reaction_chips reads the same reaction sets to make the counts for display.
 */
#include "chat/bubble_action.hpp"

#include <algorithm>

#include "frame/dialogs.hpp"
#include "chat/file_row.hpp"
#include "chat/voice_note.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {
namespace {

using backend::BackendCommand;

struct Applier {
  UiState& state;
  const Uuid& conversation;
  std::int64_t message_id;
  const CommandSender& send;

  // Null when the message is not in the loaded list, so callers check before use. The pointer
  // leads into that list and holds only until the list changes.
  backend::DisplayEntry* entry() const {
    auto& entries = state.messages[conversation];
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const backend::DisplayEntry& e) { return e.message_id == message_id; });
    return it == entries.end() ? nullptr : &*it;
  }

  void operator()(BubbleAction::Reply) const { state.reply_to = {conversation, message_id}; }
  void operator()(BubbleAction::Forward) const { open_forward_dialog(state, conversation, message_id); }
  void operator()(BubbleAction::Report) const { state.report_target = {conversation, message_id}; }
  void operator()(BubbleAction::JumpTo jump) const { state.scroll_to_message = {conversation, jump.message_id}; }
  void operator()(BubbleAction::DownloadFile& download) const {
    send(BackendCommand::DownloadFile{std::move(download.file)});
  }
  void operator()(BubbleAction::OpenImage) const { state.image_viewer = {conversation, message_id}; }
  void operator()(BubbleAction::ToggleVoicePlayback) const {
    if (const auto* e = entry()) toggle_voice_playback(state, conversation, message_id, e->text, platform::ui::clock().now());
  }
  // Where the user chooses, asked once the frame is drawn (frame/file_save).
  void operator()(BubbleAction::SaveFile& save) const { state.file_to_save = std::move(save.file); }
  // The pin shown locally is left alone here. One id is kept per conversation: with message 5
  // pinned, choosing 5 sends the unpin, while choosing 8 sends a pin for 8.
  void operator()(BubbleAction::TogglePin) const {
    const auto pinned = state.pinned_messages.find(conversation);
    if (pinned != state.pinned_messages.end() && pinned->second == message_id)
      send(BackendCommand::UnpinMessage{conversation});
    else
      send(BackendCommand::PinMessage{conversation, message_id});
  }
  void operator()(BubbleAction::React& react) const {
    UuidSet& users = state.reactions[conversation][message_id][react.emoji];
    // Taken before the set changes, since the same flag tells the backend whether this was an
    // addition or a removal.
    const bool add = !users.contains(state.user_id);
    if (add) users.insert(state.user_id);
    else users.erase(state.user_id);
    // The emoji is moved out only now, after it has served as the key above.
    send(BackendCommand::SendReaction{conversation, message_id, std::move(react.emoji), add});
  }
  void operator()(BubbleAction::StartEdit) const {
    if (const auto* e = entry()) state.edit_text = e->text;
    state.editing_message = {conversation, message_id};
  }
  void operator()(BubbleAction::SaveEdit& edit) const {
    auto& edited = state.edited_messages[conversation];
    if (auto* e = entry()) {
      // Must come before the text is overwritten and the id marked as edited: it keeps the old
      // text, whether an earlier edit had marked the message, and the new text by which a refusal
      // is matched.
      state.shown_edits[conversation][message_id] = {e->text, edited.contains(message_id), edit.text};
      e->text = edit.text;
    }
    // Done even when the message is not loaded; the command is still sent then, but there is no
    // former text to record.
    edited.insert(message_id);
    state.editing_message.reset();
    send(BackendCommand::EditMessage{conversation, message_id, std::move(edit.text)});
  }
  void operator()(BubbleAction::CancelEdit) const { state.editing_message.reset(); }
  void operator()(BubbleAction::Delete) const {
    // Only the id is marked and the entry keeps its text, so a refusal can bring the message back
    // by removing the mark.
    state.deleted_messages[conversation].insert(message_id);
    send(BackendCommand::DeleteMessage{conversation, message_id});
  }
  // Unlike Delete, this marks nothing locally, and it does nothing for a conversation that belongs
  // to no server.
  void operator()(BubbleAction::ModeratorDelete) const {
    const auto server = state.channel_servers.find(conversation);
    if (server == state.channel_servers.end()) return;
    send(BackendCommand::ModerateDeleteMessage{server->second, conversation, message_id});
  }
};

}  // namespace

void apply_bubble_action(UiState& state, const Uuid& conversation, std::int64_t message_id, BubbleAction action,
                         const CommandSender& send) {
  // The action is this function's own copy and is visited as an lvalue, which lets handlers taking
  // a plain reference move strings and files out of it.
  std::visit(Applier{state, conversation, message_id, send}, action.value);
}

void take_back_refused_change(UiState& state, const backend::BackendEvent::ChangeRefused& refused) {
  using Kind = backend::BackendEvent::ChangeRefused::Kind;
  const Uuid& conversation = refused.conversation_id;
  const std::int64_t id = refused.message_id;
  switch (refused.kind) {
    case Kind::Edit: {
      auto& shown = state.shown_edits[conversation];
      const auto edit = shown.find(id);
      // The record holds the latest edit only. If "B" and then "C" were saved, a refusal of "B"
      // finds "C" here and changes nothing but the status line.
      if (edit == shown.end() || edit->second.text != refused.text) break;
      // A later edit or the node's own word since then stays as it is.
      auto& entries = state.messages[conversation];
      const auto e = std::find_if(entries.begin(), entries.end(), [&](const auto& x) { return x.message_id == id; });
      if (e != entries.end() && e->text == refused.text) {
        e->text = edit->second.previous_text;
        // A message that already carried the edited mark before this edit keeps it.
        if (!edit->second.was_edited) state.edited_messages[conversation].erase(id);
      }
      shown.erase(edit);
      break;
    }
    case Kind::Delete: state.deleted_messages[conversation].erase(id); break;
    case Kind::Reaction: {
      UuidSet& users = state.reactions[conversation][id][refused.text];
      // The reverse of what React did: a refused addition removes the user, a refused removal puts
      // them back.
      if (refused.add) users.erase(state.user_id);
      else users.insert(state.user_id);
      break;
    }
  }
  set_status(state, refused.reason.text(), true);
}

std::vector<ReactionChip> reaction_chips(const std::map<std::string, UuidSet>* reactions, const Uuid& own_id) {
  std::vector<ReactionChip> chips;
  if (!reactions) return chips;
  for (std::string_view emoji : QUICK_REACTIONS) {
    const auto it = reactions->find(std::string(emoji));
    // Taking back a reaction can leave an empty set behind, which must not show as a chip with
    // count 0. Emoji outside the quick five are not looked up at all.
    if (it == reactions->end() || it->second.empty()) continue;
    chips.push_back({emoji, it->second.size(), it->second.contains(own_id)});
  }
  return chips;
}

}  // namespace tirna::gui
