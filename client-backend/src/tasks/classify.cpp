/*
 * Sorts decrypted messages by what their text parses as. The split tries the control payloads in
 * turn, and the first match decides where a message goes; what is left becomes a chat entry unless
 * its kind is one to hide. Link previews and call mode notes are gathered by separate passes that
 * only read the messages.
 */
#include "tasks/classify.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "tasks/control_payloads.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/payload_markers.hpp"
#include "tirna/core/wire/voice_mode_note.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::backend {
namespace {

constexpr std::string_view kFamilyPrefix = "tirna.";
// The kinds of the family that are shown as messages; the chat view reads them out of the JSON.
constexpr std::array<std::string_view, 6> kShownKinds = {"tirna.file.v1",    "tirna.file.v2",    "tirna.reply.v1",
                                                         "tirna.image.v1",   "tirna.forward.v1", "tirna.sticker.v1"};

// Plain text and kinds outside the family are not hidden. Inside the family anything unlisted is,
// so an edit that its own reader rejects but whose kind can still be read does not appear as raw
// JSON.
bool hidden_kind(std::string_view text) {
  auto kind = core::read_kind_only(text);
  if (!kind || !kind->kind.starts_with(kFamilyPrefix)) return false;
  return std::find(kShownKinds.begin(), kShownKinds.end(), kind->kind) == kShownKinds.end();
}

// The only place that adds entries, and it adds a sender with each, so both lists keep the same
// length and order.
void show(MessageSplit& split, const core::DecryptedMessage& message, std::string text, bool own) {
  split.senders.push_back({message.id, message.sender_user_id});
  split.entries.push_back({message.id, display_text(std::move(text), own), own});
}

}  // namespace

std::string display_text(std::string text, bool own) {
  if (!own) return text;
  std::string marked;
  marked.reserve(kOwnMarker.size() + text.size());
  marked.append(kOwnMarker).append(text);
  return marked;
}

// Removes one marker at most. The result points into the caller's text, which must outlive it.
std::string_view without_own_marker(std::string_view text) noexcept {
  if (text.starts_with(kOwnMarker)) text.remove_prefix(kOwnMarker.size());
  return text;
}

// Takes the messages by value because their texts are moved into the result. A caller that moves
// its vector in must run the two collect functions on it first.
MessageSplit split_fetched_payloads(std::vector<core::DecryptedMessage> messages, const common::Uuid& own_user_id) {
  MessageSplit split;
  for (auto& message : messages) {
    const bool own = message.sender_user_id == own_user_id;
    if (auto signal = crypto::decode_call_envelope(message.text)) {
      split.call_signals.push_back({message.sender_user_id, std::move(*signal)});
      continue;
    }
    // The kind is compared as well as parsed, so a marker of another kind goes on to the checks
    // below.
    if (auto reaction = core::read_reaction_marker(message.text); reaction && reaction->kind == kReactionKind) {
      split.reactions.push_back({std::move(reaction->emoji), reaction->message_id, message.sender_user_id, reaction->add});
      continue;
    }
    if (auto edit = core::read_edit_marker(message.text); edit && edit->kind == kEditKind) {
      // Here own tells who made the edit, while the id is that of the message being edited.
      split.edits.push_back({message.sender_user_id, edit->message_id, display_text(std::move(edit->text), own), own});
      continue;
    }
    if (auto deletion = core::read_delete_marker(message.text); deletion && deletion->kind == kDeleteKind) {
      // A moderator's deletion reaches the window through the moderated-deletes list.
      if (!deletion->moderated) split.deletions.push_back({deletion->message_id, message.sender_user_id});
      // Reached for moderated deletions too, so their payload does not become a chat entry.
      continue;
    }
    // A reply yields both a link to its target and an entry with just the reply's text. One that
    // cannot be read falls through and is shown as it stands, since its kind is on the shown list.
    if (auto reply = core::read_reply_marker(message.text); reply && reply->kind == kReplyKind) {
      split.replies.push_back({message.id, reply->reply_to});
      show(split, message, std::move(reply->text), own);
      continue;
    }
    // The text is moved out only when it is not a legacy attachment; after this line only the
    // message's ids are used.
    std::string text = core::legacy_attachment_kind(message.text) ? std::string(i18n::tr("gui-legacy-attachment"))
                                                                  : std::move(message.text);
    if (hidden_kind(text)) continue;
    show(split, message, std::move(text), own);
  }
  return split;
}

std::vector<PreviewItem> collect_link_previews(const std::vector<core::DecryptedMessage>& messages) {
  std::vector<PreviewItem> previews;
  for (const auto& message : messages) {
    if (auto marker = link_preview::decode_preview_payload(message.text)) {
      previews.push_back({message.sender_user_id, marker->message_id, std::move(marker->preview)});
    }
  }
  return previews;
}

// Nothing is merged: several notes from one sender all stay, in message order.
std::vector<CallModeNote> collect_call_mode_notes(const std::vector<core::DecryptedMessage>& messages) {
  std::vector<CallModeNote> notes;
  for (const auto& message : messages) {
    if (auto note = core::parse_voice_mode_note(message.text)) {
      notes.push_back({message.sender_user_id, message.id, note->encrypted});
    }
  }
  return notes;
}

}  // namespace tirna::backend
