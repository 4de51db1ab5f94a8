// The call the user is in, incoming calls and the call-encryption mode of conversations.

#include <cstdlib>
#include <string_view>

#include "events/main_events.hpp"
#include "tirna/core/video/capture_state.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"

namespace tirna::gui {

namespace {

bool room_matches(const UiState& state, const Uuid& conversation) {
  return state.room && state.room->conversation_id == conversation;
}

bool test_pattern_asked() {
  const char* value = std::getenv("TIRNA_VIDEO_TEST_PATTERN");
  return value && std::string_view(value) == "1";
}

}  // namespace

void apply(MainContext& c, Ev::RoomJoined&& e) {
  if (!room_matches(c.state, e.conversation_id)) {
    // No call view shows this room, so nobody could hang up: leave it rather than keep the
    // microphone running unseen.
    c.app.send(backend::BackendCommand::LeaveRoom{});
    return;
  }
  CallView& room = *c.state.room;
  if (test_pattern_asked() && e.camera) e.camera->enable_test_pattern();
  room.videos = std::move(e.videos);
  room.camera = std::move(e.camera);
  room.screen = std::move(e.screen);
  room.joined = true;
}

void apply(MainContext& c, Ev::RoomUpdate&& e) {
  if (!room_matches(c.state, e.conversation_id)) return;
  c.state.room->metric = e.metric;
  c.state.room->participants = std::move(e.participants);
}

void apply(MainContext& c, Ev::RoomClosed&& e) {
  if (room_matches(c.state, e.conversation_id)) c.state.room.reset();
  if (e.reason)
    set_status(c.state, e.reason->text(), true);
  else
    set_status(c.state, std::string(i18n::tr("gui-app-drain-events-11")), false);
}

}  // namespace tirna::gui
