// The call the user is in, incoming calls, and the call-encryption mode of conversations with the
// timeline notes that tell who changed it.

#include <chrono>
#include <string>
#include <string_view>

#include "events/main_events.hpp"
#include "tirna/core/video/capture_state.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "widgets/labels.hpp"

namespace tirna::gui {

namespace {

bool room_matches(const UiState& state, const Uuid& conversation) {
  return state.room && state.room->conversation_id == conversation;
}

std::string caller_name(const UiState& state, const Uuid& conversation) {
  for (const auto& c : state.conversations) {
    if (c.id != conversation) continue;
    auto shown = state.display_names.find(c.peer_username);
    return shown == state.display_names.end() ? c.peer_username : shown->second;
  }
  return "Tirna";
}

}  // namespace

void apply(MainContext& c, Ev::VoiceUnencryptedConversations&& e) {
  c.shown_changed = replace(c.state.voice_unencrypted, UuidSet(e.conversation_ids.begin(), e.conversation_ids.end()));
}

void apply(MainContext& c, Ev::CallEncryption&& e) {
  if (e.encrypted)
    c.state.voice_unencrypted.erase(e.conversation_id);
  else
    c.state.voice_unencrypted.insert(e.conversation_id);
}

void apply(MainContext& c, Ev::CallEncryptionNote&& e) {
  const UiState& s = c.state;
  std::string text;
  if (e.sender_id == s.user_id) {
    text = i18n::tr(e.encrypted ? "gui-voice-note-mine-on" : "gui-voice-note-mine-off");
  } else {
    std::string name;
    if (auto known = s.user_display_names.find(e.sender_id); known != s.user_display_names.end()) {
      name = known->second;
    } else {
      for (const auto& conversation : s.conversations)
        if (conversation.id == e.conversation_id) name = conversation.peer_username;
    }
    text = i18n::format_message(i18n::current_language(), e.encrypted ? "gui-voice-note-on" : "gui-voice-note-off",
                                {{"a", name}});
  }
  add_timeline_note(c.state, e.conversation_id, e.message_id, std::move(text));
}

void apply(MainContext& c, Ev::IncomingCall&& e) {
  UiState& s = c.state;
  const std::string name = caller_name(s, e.conversation_id);
  if (s.muted_conversations.contains(e.conversation_id)) return;
  const auto now = std::chrono::system_clock::time_point(platform::ui::clock().wall_now());
  if (s.dnd_until && now < *s.dnd_until) return;
  set_status(s, i18n::format_message(i18n::current_language(), "gui-call-incoming", {{"name", name}}), false);
  if (c.app.desktop.request_attention) c.app.desktop.request_attention();
  if (s.notify && c.app.desktop.notify)
    c.app.desktop.notify(name, std::string(i18n::tr("gui-call-incoming-body")), e.conversation_id);
}

void apply(MainContext& c, Ev::RoomJoined&& e) {
  if (!room_matches(c.state, e.conversation_id)) {
    // No call view shows this room, so nobody could hang up: leave it rather than keep the
    // microphone running unseen.
    c.app.send(backend::BackendCommand::LeaveRoom{});
    return;
  }
  CallView& room = *c.state.room;
  if (room.camera) {
    // The backend replaced its room: what is known of the old one no longer holds, and the
    // capture threads feed the old sources, so they stop (the user turns them on again).
    room.status_known = false;
    room.encrypted.reset();
    room.camera_capture.reset();
    room.screen_capture.reset();
    room.video_textures.clear();
    room.volumes_set.clear();  // the new room reads the saved volumes itself
  }
  if (video_test_pattern_enabled() && e.camera) e.camera->enable_test_pattern();
  room.videos = std::move(e.videos);
  room.camera = std::move(e.camera);
  room.screen = std::move(e.screen);
  room.joined = true;
}

void apply(MainContext& c, Ev::RoomStatus&& e) {
  if (!room_matches(c.state, e.conversation_id)) return;
  c.state.room->status_known = true;
  c.state.room->encrypted = e.encrypted;
}

void apply(MainContext& c, Ev::RoomUpdate&& e) {
  if (!room_matches(c.state, e.conversation_id)) return;
  CallView& room = *c.state.room;
  room.metric = e.metric;
  room.participants = std::move(e.participants);
  for (auto& p : room.participants)
    if (const auto set = room.volumes_set.find(p.user_id); set != room.volumes_set.end()) p.gain = set->second;
}

void apply(MainContext& c, Ev::RoomClosed&& e) {
  if (room_matches(c.state, e.conversation_id)) c.state.room.reset();
  if (e.reason)
    set_status(c.state, std::move(*e.reason), true);
  else
    set_status(c.state, common::Error::message("gui-app-drain-events-11"), false);
}

}  // namespace tirna::gui
