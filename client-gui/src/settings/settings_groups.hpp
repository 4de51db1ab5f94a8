#pragma once
// The groups of the settings window, each drawn into the window's content column.

#include "state/ui_state.hpp"
#include "tirna/core/audio/device_choice.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// The login name, the version and, while the program runs from a folder, its installation.
void render_profile_group(UiState& state);
// The four palettes and the interface language.
void render_appearance_group(UiState& state);
// The call devices (bound to `devices`, which the window's caller hands to the calls layer) and
// the call qualities.
void render_audio_video_group(const UiState& state, core::audio::SelectedDevices& devices);
// The two notification switches and do-not-disturb.
void render_notifications_group(UiState& state, const CommandSender& send);
// Link previews, the call-encryption default, the account's forms and the problem report.
void render_security_group(UiState& state, const CommandSender& send);

// The palette row: a click on another palette chooses it and saves it.
void render_palette_choice(UiState& state);
// The do-not-disturb buttons; a click sets `dnd_until` and tells the backend.
void render_dnd_row(UiState& state, const CommandSender& send);

}  // namespace tirna::gui
