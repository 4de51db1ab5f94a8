// The conversation list, messages with their times, senders, edits, deletions, reactions and
// reply links, timeline notes, members, activity and notification levels.

#include <algorithm>

#include "chat/bubble_action.hpp"
#include "dates/rfc3339.hpp"
#include "events/main_events.hpp"
#include "events/typing_marks.hpp"
#include "text/preview.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/frame.hpp"

namespace tirna::gui {

namespace {

using backend::BackendCommand;

bool has_id(const std::vector<core::StoredConversation>& list, const Uuid& id) {
  return std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.id == id; });
}

// Entries stay in ascending id order; an entry whose id is already shown is not shown twice (a
// history load racing a sync brings the same message both ways). The backend marks the user's own
// texts with a prefix; the window knows them by the own flag, so the mark goes here, once.
void append_entries(UiState& state, const Uuid& conversation, std::vector<backend::DisplayEntry>&& entries) {
  auto& list = state.messages[conversation];
  for (auto& entry : entries) {
    // Done before the insert, so stored texts carry no mark, and the own flag alone tells whose
    // they are.
    if (entry.own && entry.text.starts_with(backend::kOwnMarker)) entry.text.erase(0, backend::kOwnMarker.size());
    // Finds the first entry whose id is not below the new one: with 3, 5, 9 in the list, 7 goes
    // before 9, and 5 is found and skipped.
    auto at = std::lower_bound(list.begin(), list.end(), entry.message_id,
                               [](const auto& e, std::int64_t id) { return e.message_id < id; });
    // The entry already shown wins, so a later history load cannot overwrite a text that
    // MessageEdited has replaced.
    if (at != list.end() && at->message_id == entry.message_id) continue;
    list.insert(at, std::move(entry));
  }
}

// False also when no sender is on record. An edit or deletion therefore takes effect only if
// MessageSender for that message was applied before it.
bool sender_is(const UiState& state, const Uuid& conversation, std::int64_t message, const Uuid& who) {
  auto c = state.message_senders.find(conversation);
  if (c == state.message_senders.end()) return false;
  auto m = c->second.find(message);
  return m != c->second.end() && m->second == who;
}

std::string display_name_or_self(const UiState& state, const std::string& username) {
  auto it = state.display_names.find(username);
  return it == state.display_names.end() ? username : it->second;
}

}  // namespace

// The order of steps matters: the titles and the check of the selection read e.conversations
// before it is moved into the state, and the started conversation is then looked up in the list
// now stored.
void apply(MainContext& c, Ev::Conversations&& e) {
  BackendCommand::ResolveDisplayNames resolve;
  for (const auto& conversation : e.conversations) resolve.titles.push_back(conversation.peer_username);
  c.app.send(std::move(resolve));
  // A selection must name a conversation in the list, so one that has gone from it is cleared.
  if (c.state.selected_conversation && !has_id(e.conversations, *c.state.selected_conversation))
    c.state.selected_conversation.reset();
  c.state.conversations = std::move(e.conversations);
  if (e.started && has_id(c.state.conversations, *e.started)) c.state.selected_conversation = e.started;
}

// Acts only when the open conversation is among those removed; the list itself is updated by the
// Conversations event.
void apply(MainContext& c, Ev::RemovedFromConversation&& e) {
  auto& selected = c.state.selected_conversation;
  if (!selected || std::find(e.conversation_ids.begin(), e.conversation_ids.end(), *selected) == e.conversation_ids.end())
    return;
  // `selected` is a reference into the state, so the room is compared before the reset below. The
  // call view is not cleared here but by the RoomClosed handler.
  if (c.state.room && c.state.room->conversation_id == *selected) c.app.send(BackendCommand::LeaveRoom{});
  selected.reset();
  set_status(c.state, common::Error::message("gui-removed-from-chat"), true);
}

// Counts unread messages, raises an alert if the settings allow one, then stores the entries.
// Storing comes last because it moves them away, and the steps before it still read them.
void apply(MainContext& c, Ev::Messages&& e) {
  UiState& s = c.state;
  const bool focused = platform::ui::window_focused();
  // With nothing selected the comparison is false, so the messages count as unseen.
  const bool open_and_seen = s.selected_conversation == e.conversation_id && focused;
  const auto incoming = static_cast<std::uint64_t>(
      std::count_if(e.entries.begin(), e.entries.end(), [](const auto& entry) { return !entry.own; }));
  // The user's own messages, for instance from another device, neither raise the count nor alert.
  if (!open_and_seen && incoming > 0) {
    s.unread_counts[e.conversation_id] += incoming;
    // The level limits alerts only; the unread count above grows for muted conversations too. A
    // mention-only conversation alerts when the batch mentions the user.
    const bool level_allows = !s.muted_conversations.contains(e.conversation_id) &&
                              (!s.mention_only_conversations.contains(e.conversation_id) || e.mentions_me);
    // The end moment itself already counts as over.
    const bool dnd_over = !s.dnd_until || std::chrono::system_clock::time_point(platform::ui::clock().wall_now()) >= *s.dnd_until;
    // A focused window raises no alert, even when another conversation is open; the unread count
    // has to tell the user. An unfocused one alerts even for the open conversation.
    if (level_allows && !focused && dnd_over) {
      if (c.app.desktop.request_attention) c.app.desktop.request_attention();
      if (s.notify && c.app.desktop.notify) {
        std::string title = "Tirna";
        for (const auto& conversation : s.conversations)
          if (conversation.id == e.conversation_id) title = display_name_or_self(s, conversation.peer_username);
        std::string body;
        if (s.notify_text) {
          // The preview, never the raw text: a file's record carries its key, a spoiler its secret,
          // and the body leaves for another process.
          for (auto it = e.entries.rbegin(); it != e.entries.rend(); ++it)
            if (!it->own) {
              body = message_preview(it->text);
              break;
            }
        } else if (incoming != 1) {
          body = i18n::format_message(i18n::current_language(), "gui-app-drain-events-4",
                                      {{"incoming", std::to_string(incoming)}});
        } else {
          body = std::string(i18n::tr("gui-app-drain-events-5"));
        }
        c.app.desktop.notify(std::move(title), std::move(body), e.conversation_id);
      }
    }
  }
  auto& times = s.message_times[e.conversation_id];
  const auto now = std::chrono::system_clock::time_point(platform::ui::clock().wall_now());
  // The arrival time serves until MessageTimes brings the real one; try_emplace keeps a time that
  // is already known.
  for (const auto& entry : e.entries) times.try_emplace(entry.message_id, now);
  note_arrived_messages(s, e.conversation_id, e.entries);
  append_entries(s, e.conversation_id, std::move(e.entries));
}

// Loaded history is not news: it changes no unread count, raises no alert and gets no arrival
// time.
void apply(MainContext& c, Ev::History&& e) { append_entries(c.state, e.conversation_id, std::move(e.entries)); }

void apply(MainContext& c, Ev::MessageTimes&& e) {
  auto& times = c.state.message_times[e.conversation_id];
  // Overwrites the arrival time set by Messages; an unreadable time leaves the present one in
  // place.
  for (const auto& t : e.times)
    if (auto at = parse_rfc3339(t.created_at)) times[t.message_id] = *at;
}

void apply(MainContext& c, Ev::MessageSender&& e) {
  // This record is what sender_is consults for later edits and deletions of the message.
  c.state.message_senders[e.conversation_id][e.message_id] = e.sender_id;
  end_typing_by_message(c.state, e.conversation_id, e.message_id, e.sender_id, platform::ui::clock().now());
}

void apply(MainContext& c, Ev::MessageEdited&& e) {
  // Only the recorded sender may change a text; an edit that names someone else is dropped.
  if (!sender_is(c.state, e.conversation_id, e.message_id, e.editor_id)) return;
  auto& list = c.state.messages[e.conversation_id];
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.message_id == e.message_id; });
  // An edit of a message that is not loaded is dropped whole, without leaving an edited mark.
  if (it == list.end()) return;
  // An own edit comes marked like own messages; the mark goes as it does for them.
  if (e.own && e.text.starts_with(backend::kOwnMarker)) e.text.erase(0, backend::kOwnMarker.size());
  it->text = std::move(e.text);
  c.state.edited_messages[e.conversation_id].insert(e.message_id);
}

void apply(MainContext& c, Ev::ChangeRefused&& e) { take_back_refused_change(c.state, e); }

// Kept with its sender: the card shows only under a message of that same sender.
void apply(MainContext& c, Ev::LinkPreview&& e) {
  c.state.link_previews[e.conversation_id][e.message_id] = {e.sender_id, std::move(e.preview)};
}

void apply(MainContext& c, Ev::MessageDeleted&& e) {
  if (!sender_is(c.state, e.conversation_id, e.message_id, e.deleter_id)) return;
  // The entry keeps its text and is only marked by id. The mark does not need the message to be
  // loaded, so it also holds for one that history brings later.
  c.state.deleted_messages[e.conversation_id].insert(e.message_id);
}

void apply(MainContext& c, Ev::ModeratedDeletes&& e) {
  // Applied without the sender_is test that MessageDeleted has to pass.
  auto& deleted = c.state.deleted_messages[e.conversation_id];
  deleted.insert(e.message_ids.begin(), e.message_ids.end());
}

void apply(MainContext& c, Ev::ReplyLink&& e) { c.state.reply_links[e.conversation_id][e.reply_id] = e.target_id; }

void apply(MainContext& c, Ev::Reaction&& e) {
  // Looking up creates the group, and removing the last user leaves it empty, so a present emoji
  // key does not mean that someone still reacts with it.
  auto& users = c.state.reactions[e.conversation_id][e.message_id][e.emoji];
  if (e.add)
    users.insert(e.user_id);
  else
    users.erase(e.user_id);
}

namespace {

// The last entry has the highest id because append_entries keeps the list ascending; 0 stands for
// a conversation with no messages loaded.
std::int64_t last_message_id(const UiState& state, const Uuid& conversation) {
  auto it = state.messages.find(conversation);
  return it == state.messages.end() || it->second.empty() ? 0 : it->second.back().message_id;
}

}  // namespace

void apply(MainContext& c, Ev::PeerNewDevice&& e) {
  // A new device on the user's own account concerns no single conversation, so it raises a banner
  // instead of a timeline note.
  if (e.own_account) {
    c.state.new_device_banner = true;
    return;
  }
  // The note is tied to the newest loaded message, which places it at the present end of the
  // timeline.
  add_timeline_note(c.state, e.conversation_id, last_message_id(c.state, e.conversation_id),
                    i18n::format_message(i18n::current_language(), "gui-app-drain-events-7", {{"username", e.username}}));
}

void apply(MainContext& c, Ev::PeerKeyChanged&& e) {
  add_timeline_note(c.state, e.conversation_id, last_message_id(c.state, e.conversation_id),
                    i18n::format_message(i18n::current_language(), "gui-app-drain-events-8", {{"username", e.username}}));
}

void apply(MainContext& c, Ev::Members&& e) {
  for (const auto& member : e.members) c.state.user_display_names[member.user_id] = member.username;
  // Three members or more make a group; a later, shorter list does not take the mark away here.
  if (e.members.size() >= 3) c.state.group_conversations.insert(e.conversation_id);
  // The panel may have moved to another conversation since the request, so only a matching answer
  // fills it. The two handlers below test the same.
  if (c.state.members_panel_conversation == e.conversation_id) c.state.conversation_members = std::move(e.members);
}

void apply(MainContext& c, Ev::JoinRequests&& e) {
  if (c.state.members_panel_conversation == e.conversation_id) c.state.conversation_join_requests = std::move(e.requests);
}

void apply(MainContext& c, Ev::ConversationInviteLink&& e) {
  if (c.state.members_panel_conversation == e.conversation_id) c.state.conversation_invite_link = std::move(e.link);
}

void apply(MainContext& c, Ev::ConversationPeer&& e) { c.state.conversation_peers[e.conversation_id] = e.peer; }
void apply(MainContext& c, Ev::PinnedMessage&& e) { c.state.pinned_messages[e.conversation_id] = e.message_id; }
void apply(MainContext& c, Ev::RecentUsers&& e) {
  c.shown_changed = replace(c.state.recent_users[e.conversation_id], std::move(e.user_ids));
}
void apply(MainContext& c, Ev::Typing&& e) {
  c.shown_changed = take_typing_list(c.state, e.conversation_id, std::move(e.user_ids), platform::ui::clock().now());
}
void apply(MainContext& c, Ev::Presence&& e) {
  c.shown_changed = replace(c.state.online[e.conversation_id], std::move(e.user_ids));
}

void apply(MainContext& c, Ev::NotificationLevels&& e) {
  // Both sets are built anew, so a conversation absent from the event falls back to full alerts,
  // as does one with a level other than these two.
  UuidSet muted, mention_only;
  for (const auto& [conversation, level] : e.levels) {
    if (level == "none") muted.insert(conversation);
    if (level == "mentions") mention_only.insert(conversation);
  }
  // Kept in a variable so that both replacements run: with `muted_changed ||` written first, a
  // change in the muted set would skip the second one.
  const bool muted_changed = replace(c.state.muted_conversations, std::move(muted));
  c.shown_changed = replace(c.state.mention_only_conversations, std::move(mention_only)) || muted_changed;
}

}  // namespace tirna::gui
