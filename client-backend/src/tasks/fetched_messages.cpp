/*
 * Turns one batch of decrypted messages into window events, file work and call state. The handler
 * first reads what it needs from the raw messages, then moves them into a split that sorts them
 * into entries, deletions and call signals, and the later steps work from that split. The order
 * matters because both the batch and the entries are moved away along the way. Failed lookups are
 * tolerated: a step then does less or uses a fallback, and the batch goes on. Call signals come
 * last and update the presence maps in the backend's call state, which sort_conversation_users is
 * then given.
 */
#include "tasks/fetched_messages.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "calls/install_room.hpp"
#include "tasks/classify.hpp"
#include "tasks/delete_local_file.hpp"
#include "tasks/file_download.hpp"
#include "tasks/history.hpp"
#include "tasks/moderated_deletes_task.hpp"
#include "tasks/peer_device_events.hpp"
#include "tasks/per_message_events.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/common/mention.hpp"
#include "tirna/core/calls/media_join.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/key_change.hpp"
#include "tirna/core/wire/payload_markers.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using Signal = crypto::CallSignal;

// True just for the room of this conversation; being in a call elsewhere does not count.
bool room_of(const Backend& backend, const common::Uuid& conversation_id) {
  return backend.call.room && backend.call.room->conversation_id() == conversation_id;
}

// Sends one event per note, but reads the resulting mode once: three notes give three
// CallEncryptionNote events and a single CallEncryption.
Task<void> report_call_mode_notes(Backend& backend, core::Session& session, const common::Uuid& conversation_id,
                                  const std::vector<CallModeNote>& notes) {
  for (const auto& note : notes) {
    backend.events.send(BackendEvent::CallEncryptionNote{conversation_id, note.message_id, note.sender_id, note.encrypted});
  }
  if (notes.empty()) co_return;
  auto encrypted = co_await core::calls::voice_encrypted(session, conversation_id);
  // With the current mode unknown, the room is left as it is.
  if (!encrypted) co_return;
  backend.events.send(BackendEvent::CallEncryption{*encrypted, conversation_id});
  restart_room_for_mode(backend, conversation_id, *encrypted);
}

// Names the other users who announced a key change. Own announcements are ignored, and two from
// the same sender in a batch give two events.
Task<void> report_key_changes(Backend& backend, core::Session& session, const common::Uuid& conversation_id,
                              const std::vector<core::DecryptedMessage>& messages) {
  std::vector<common::Uuid> changed;
  for (const auto& message : messages) {
    if (message.sender_user_id != session.user_id() && core::is_keychange_payload(message.text)) {
      changed.push_back(message.sender_user_id);
    }
  }
  // Spares an ordinary batch the member lookup.
  if (changed.empty()) co_return;
  auto listed = co_await core::conversation_member_usernames(session, conversation_id);
  // A failed lookup becomes an empty list, so the warning still goes out, with the catalogue's
  // text in place of a name.
  const auto members = listed ? std::move(*listed) : std::vector<std::pair<common::Uuid, std::string>>{};
  for (const auto& sender : changed) {
    auto member = std::find_if(members.begin(), members.end(), [&](const auto& pair) { return pair.first == sender; });
    std::string name = member != members.end() ? member->second
                                               : std::string(i18n::tr("gui-backend-handle-fetched-messages-1"));
    backend.events.send(BackendEvent::PeerKeyChanged{std::move(name), conversation_id});
  }
}

bool has_moderated_deletion(const std::vector<core::DecryptedMessage>& messages) {
  return std::any_of(messages.begin(), messages.end(), [](const core::DecryptedMessage& message) {
    auto marker = core::read_delete_marker(message.text);
    return marker && marker->kind == "tirna.delete.v1" && marker->moderated;
  });
}

// (message id, sender) of each deletion, for the clean-up of the files they carried.
DeletedMessages deleted_pairs(const std::vector<DeletionItem>& deletions) {
  // The deleter's id takes the place of the sender's id. delete_local_file compares it with the
  // stored message's sender, so a deletion by anyone else matches nothing there.
  DeletedMessages pairs;
  pairs.reserve(deletions.size());
  for (const auto& deletion : deletions) pairs.emplace_back(deletion.message_id, deletion.deleter_id);
  return pairs;
}

// Whether the batch's new entries mention the user: by name, or (when the node allows the
// sender) everyone or the user's role. Own entries never count.
class MentionCheck {
 public:
  MentionCheck(core::Session& session, const common::Uuid& conversation_id)
      : session_(session), conversation_id_(conversation_id) {}

  // Stops at the first hit. Checks run from cheap to costly: the user's own name needs no request,
  // and the node is asked just for texts with a mention sign. `entries` and `senders` must run in
  // parallel, as entry i takes its sender from senders[i].
  Task<bool> any(const MessageSplit& split) {
    for (std::size_t i = 0; i < split.entries.size(); ++i) {
      const DisplayEntry& entry = split.entries[i];
      if (entry.own) continue;
      if (common::mentions_user(entry.text, session_.username())) co_return true;
      if (!common::has_mention_sign(entry.text)) continue;
      const auto answer = co_await mass_mention(split.senders[i].sender_id);
      // A failed or negative answer rules out this entry alone; a later one from another sender
      // may still count.
      if (!answer || !answer->allowed) continue;
      if (common::mentions_everyone(entry.text)) co_return true;
      if (answer->my_role && common::mentions_user(entry.text, *answer->my_role)) co_return true;
    }
    co_return false;
  }

 private:
  // The node's answer for `sender`, asked once per batch; none when asking failed.
  Task<std::optional<core::MassMentionCheck>> mass_mention(common::Uuid sender) {
    // Five entries with a mention sign from one sender cost one request. A failed request is
    // stored as an empty answer too, so it is not repeated within the batch.
    auto known = answers_.find(sender);
    if (known == answers_.end()) {
      // A local copy lets the closure hold the id by value without capturing `this`.
      const common::Uuid conversation_id = conversation_id_;
      auto asked = co_await core::authed_request(session_, [conversation_id, sender](const core::NodeApi& api,
                                                                                     std::string_view token) {
        return core::get_mass_mention(api, token, conversation_id, sender);
      });
      std::optional<core::MassMentionCheck> answer;
      if (asked) answer = std::move(*asked);
      known = answers_.emplace(sender, std::move(answer)).first;
    }
    co_return known->second;
  }

  // Held by reference, so the session must outlive the check.
  core::Session& session_;
  common::Uuid conversation_id_;
  std::unordered_map<common::Uuid, std::optional<core::MassMentionCheck>> answers_;
};

// Works for any kind of signal because each alternative has a `from`. The reference points into
// the signal and must not be used once that has been moved.
const common::Uuid& signal_from(const Signal& signal) {
  return std::visit([](const auto& value) -> const common::Uuid& { return value.from; }, signal.value);
}

// Own devices' presence and leave steer the block on joining; other users' presence and leave keep
// the call presence; a signal whose `from` is not the user who sent it is dropped.
void handle_call_signals(Backend& backend, const common::Uuid& own_id, const common::Uuid& conversation_id,
                         std::vector<SignalItem> signals) {
  // One reading of the clock, so all presence from this batch carries the same time.
  const auto now = backend.clock->now();
  for (auto& item : signals) {
    const common::Uuid& from = signal_from(item.signal);
    if (from != item.sender_id) {
      common::write_diagnostic("[calls] сигнал звонка от " + from.to_string() + " пришёл от " +
                               item.sender_id.to_string() + " и отброшен");
      continue;
    }
    auto& value = item.signal.value;
    // Signals from the user's own devices end here and are not delivered to the room.
    if (from == own_id) {
      if (std::holds_alternative<Signal::Presence>(value)) {
        backend.call.own_presence[conversation_id] = now;
      } else if (std::holds_alternative<Signal::Leave>(value)) {
        backend.call.own_presence.erase(conversation_id);
      }
      continue;
    }
    // Invites and answers name a recipient; those meant for another member are dropped before they
    // reach the room.
    if (const auto* invite = std::get_if<Signal::Invite>(&value); invite && invite->to != own_id) continue;
    if (const auto* answer = std::get_if<Signal::Answer>(&value); answer && answer->to != own_id) continue;
    if (std::holds_alternative<Signal::Leave>(value)) {
      // Uses find because operator[] would create an empty presence entry for a conversation that
      // had none.
      if (auto entry = backend.call.peer_presence.find(conversation_id); entry != backend.call.peer_presence.end()) {
        entry->second.erase(from);
      }
    } else if (std::holds_alternative<Signal::Presence>(value)) {
      backend.call.peer_presence[conversation_id][from] = now;
    }
    // Presence above is recorded with or without a room; delivery needs the room of this
    // conversation. The move comes last, since `from` refers into the signal.
    if (room_of(backend, conversation_id)) backend.call.room->deliver_signal(std::move(item.signal));
  }
}

}  // namespace

bool is_ring_payload(std::string_view text) {
  // The record reader also takes a record's array form; a ring is an object only.
  const auto start = text.find_first_not_of(" \t\r\n");
  // Empty or blank text has no first character to test and is no ring; neither is anything that
  // starts with '[', whatever kind it names.
  if (start == std::string_view::npos || text[start] != '{') return false;
  auto kind = core::read_kind_only(text);
  return kind && kind->kind == "tirna.ring.v1";
}

Task<void> handle_fetched_messages(Backend& backend, const common::Uuid& conversation_id,
                                   std::vector<core::DecryptedMessage> messages) {
  if (!backend.signed_in) co_return;
  // A shared pointer of its own keeps the session alive across the awaits below, even if the
  // backend's sign-in changes meanwhile.
  const std::shared_ptr<core::Session> held = backend.signed_in->session;
  core::Session& session = *held;
  const common::Uuid own_id = session.user_id();
  const EventSink& events = backend.events;

  co_await report_call_mode_notes(backend, session, conversation_id, collect_call_mode_notes(messages));
  co_await report_key_changes(backend, session, conversation_id, messages);
  const bool moderated_deletion = has_moderated_deletion(messages);
  // Rings from the user's own account do not count. Several rings in a batch still announce one
  // call, and none is announced when the user is already in this conversation's room.
  const bool rung = std::any_of(messages.begin(), messages.end(), [&](const core::DecryptedMessage& message) {
    return message.sender_user_id != own_id && is_ring_payload(message.text);
  });
  if (rung && !room_of(backend, conversation_id)) events.send(BackendEvent::IncomingCall{conversation_id});

  // Must come before the split, which takes the messages over.
  auto previews = collect_link_previews(messages);
  MessageSplit split = split_fetched_payloads(std::move(messages), own_id);
  if (moderated_deletion) co_await moderated_deletes_task(session, events, conversation_id);
  send_peer_device_events(events, session);

  // Has to run while the entries are still in the split; they are moved into the Messages event
  // below.
  co_await start_attached_downloads(backend, held, split.entries);
  DeletedMessages deleted = deleted_pairs(split.deletions);
  co_await delete_local_file(session, conversation_id, std::move(deleted));

  if (!split.entries.empty()) {
    std::vector<std::int64_t> shown;
    shown.reserve(split.entries.size());
    // The ids are collected, and the mentions checked, before the entries move into the event; the
    // times task needs those ids afterwards.
    for (const auto& entry : split.entries) shown.push_back(entry.message_id);
    MentionCheck mentions(session, conversation_id);
    const bool mentions_me = co_await mentions.any(split);
    events.send(BackendEvent::Messages{std::move(split.entries), conversation_id, mentions_me});
    co_await message_times_task(session, conversation_id, shown, events);
  }
  send_per_message_events(events, conversation_id, split, std::move(previews));
  handle_call_signals(backend, own_id, conversation_id, std::move(split.call_signals));
  sort_conversation_users(backend.call, events, backend.clock->now());
}

}  // namespace tirna::backend
