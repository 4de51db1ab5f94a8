#include "call/participant_volume.hpp"

#include <algorithm>
#include <cmath>

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

int volume_percent(float gain) { return std::clamp(int(std::lround(double(gain) * 100)), 0, 100); }

std::string volume_suffix(float gain) {
  if (gain >= 1.0f) return {};
  return " " + std::to_string(std::lround(double(gain) * 100)) + "%";
}

void render_participant_volume(std::string_view name, const common::Uuid& user, float& gain,
                               const CommandSender& send) {
  ui::label(i18n::format_message(i18n::current_language(), "gui-room-volume", {{"name", std::string(name)}}));
  int value = volume_percent(gain);
  if (!ui::slider("volume-" + user.to_string(), value, 0, 100, 5, " %").changed) return;
  gain = float(value) / 100.0f;
  send(backend::BackendCommand::SetPeerVolume{user, gain});
}

}  // namespace tirna::gui
