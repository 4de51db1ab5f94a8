#pragma once
// A voice note in its bubble: the round play or pause button, the playback bar and the length.

#include <optional>
#include <string_view>

#include "chat/bubble_action.hpp"
#include "tirna/platform/ui/color.hpp"

namespace tirna::gui {

struct VoiceRowInput {
  std::string_view id;  // the bubble's
  bool own = false;
  std::optional<float> progress;  // none unless this note plays
  platform::ui::Color text_colour;
  std::string_view file_name;
};

inline constexpr float kVoiceBarWidth = 170;

// The played width of the bar: the progress clamped to 0..1 (none: 0) times its width.
float voice_bar_played_width(std::optional<float> progress);

std::optional<BubbleAction> render_voice_row(const Palette& palette, const VoiceRowInput& input);

}  // namespace tirna::gui
