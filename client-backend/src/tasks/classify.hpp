#pragma once
// Sorting a conversation's messages, fetched or read back from the store, into the entries the
// chat shows and the updates the window applies to entries it already has. Pure: no I/O. A
// message is the user's own when its sender id is the signed-in user's id, whatever its text
// says; the display text of an own message begins with the own-message marker.

#include <cstdint>
#include <string>
#include <vector>

#include "tirna/backend/events.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/store/records.hpp"
#include "tirna/crypto/signaling.hpp"
#include "tirna/link_preview/payload.hpp"

namespace tirna::backend {

struct SenderItem {
  std::int64_t message_id = 0;
  common::Uuid sender_id;
  bool operator==(const SenderItem&) const = default;
};
// A call signal with the MLS-authenticated sender of the message that carried it.
struct SignalItem {
  common::Uuid sender_id;
  crypto::CallSignal signal;
  bool operator==(const SignalItem&) const = default;
};
struct ReactionItem {
  std::string emoji;
  std::int64_t message_id = 0;
  common::Uuid user_id;
  bool add = true;
  bool operator==(const ReactionItem&) const = default;
};
struct EditItem {
  common::Uuid editor_id;
  std::int64_t message_id = 0;
  std::string text;  // marked when the edit is own
  bool own = false;
  bool operator==(const EditItem&) const = default;
};
struct DeletionItem {
  std::int64_t message_id = 0;
  common::Uuid deleter_id;
  bool operator==(const DeletionItem&) const = default;
};
struct ReplyItem {
  std::int64_t reply_id = 0;
  std::int64_t target_id = 0;
  bool operator==(const ReplyItem&) const = default;
};

// Every list in the order of the input messages; `senders` has one item per entry.
struct MessageSplit {
  std::vector<DisplayEntry> entries;
  std::vector<SenderItem> senders;
  std::vector<SignalItem> call_signals;
  std::vector<ReactionItem> reactions;
  std::vector<EditItem> edits;
  std::vector<DeletionItem> deletions;
  std::vector<ReplyItem> replies;
};

struct PreviewItem {
  common::Uuid sender_id;
  std::int64_t message_id = 0;  // the message the preview belongs to
  link_preview::Preview preview;
};

struct CallModeNote {
  common::Uuid sender_id;
  std::int64_t message_id = 0;  // the note's own message
  bool encrypted = true;
};

MessageSplit split_fetched_payloads(std::vector<core::DecryptedMessage> messages, const common::Uuid& own_user_id);
std::vector<PreviewItem> collect_link_previews(const std::vector<core::DecryptedMessage>& messages);
std::vector<CallModeNote> collect_call_mode_notes(const std::vector<core::DecryptedMessage>& messages);

// The display text of `text` sent by the user (own) or by someone else.
std::string display_text(std::string text, bool own);
// The text without a leading own-message marker.
std::string_view without_own_marker(std::string_view text) noexcept;

}  // namespace tirna::backend
