/*
 * Converts a participant's gain to whole percent for display and lets a slider change it.
 */
#include "call/participant_volume.hpp"

#include <algorithm>
#include <cmath>

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

// Rounds instead of truncating, so a float just under 0.29 still shows 29; a gain of 1.5 is held
// to the slider's end at 100.
int volume_percent(float gain) { return std::clamp(int(std::lround(double(gain) * 100)), 0, 100); }

std::string volume_suffix(float gain) {
  // Full volume needs no mark; 0.5 gives " 50%".
  if (gain >= 1.0f) return {};
  return " " + std::to_string(std::lround(double(gain) * 100)) + "%";
}

void render_participant_volume(std::string_view name, backend::RoomParticipant& p,
                               std::unordered_map<common::Uuid, float>& volumes_set, const CommandSender& send) {
  ui::label(i18n::format_message(i18n::current_language(), "gui-room-volume", {{"name", std::string(name)}}));
  int value = volume_percent(p.gain);
  if (!ui::slider("volume-" + p.user_id.to_string(), value, 0, 100, 5, " %").changed) return;
  // The new gain goes to the participant for display, to volumes_set as the user's own choice, and
  // to the backend.
  p.gain = float(value) / 100.0f;
  volumes_set.insert_or_assign(p.user_id, p.gain);
  send(backend::BackendCommand::SetPeerVolume{p.user_id, p.gain});
}

}  // namespace tirna::gui
