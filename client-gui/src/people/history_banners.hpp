#pragma once
// The two history-transfer banners above the chat view: on a new device the offer to bring the
// history here (then the transfer's progress with its code), on a device that holds it the note
// that another device asks for it.

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

inline constexpr std::uint8_t kHistoryOffered = 0;
inline constexpr std::uint8_t kHistoryRequested = 1;
inline constexpr std::uint8_t kHistoryOfferHidden = 2;

// Each banner in a top panel of its own, the offer first; drawn after the side panels.
void render_history_banner_panels(UiState& state, const CommandSender& send);

// The offer banner, drawn for the state the frame began with.
void render_history_banners(UiState& state, const CommandSender& send);
void render_history_request_banner(UiState& state, const CommandSender& send);

}  // namespace tirna::gui
