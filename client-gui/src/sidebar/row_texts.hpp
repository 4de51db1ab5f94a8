#pragma once
// What a conversation row says: the preview line (or the draft line), the unread badge and how
// much the badge swells while it pulses.

#include <cstdint>
#include <string>

#include "state/ui_state.hpp"

namespace tirna::gui {

// The last loaded message as one line: "You: " before the user's own (by its flag), the sender's
// name before others' in groups, "message deleted" for a deleted one; the draft line instead for
// a conversation that is not open and has a draft.
std::string conversation_preview(const UiState& state, const Uuid& conversation);

// "1" to "99", "99+" above.
std::string badge_text(std::uint64_t count);

inline constexpr std::chrono::milliseconds kBadgePulse{350};

// Notes the row's count and returns the badge's scale now: 1 + 0.3 sin(pi p) for the 0.35 s
// after the count grew, else 1. A row first seen with unread messages does not pulse.
float badge_scale(UuidMap<BadgePulse>& pulses, const Uuid& conversation, std::uint64_t count, MonoTime now);

}  // namespace tirna::gui
