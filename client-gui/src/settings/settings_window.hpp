#pragma once
// The settings window of the main screen: the group buttons on the left, the chosen group on the
// right. Drawn every frame while `settings_open` is set.

#include <vector>

#include "state/ui_state.hpp"
#include "tirna/core/audio/device_choice.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// Shows the window, reading the call devices' names anew and asking for the account's devices,
// also when it is open already (the home menu's entry, which refreshes an open window).
void show_settings(UiState& state, const CommandSender& send);
// The same, but nothing when the window is open already (the banners' buttons).
void open_settings(UiState& state, const CommandSender& send);

// The window with its frame, around render_settings_frame. The call devices are taken from the
// calls layer before it and handed back (and saved) after it when the user changed them.
void render_settings(UiState& state, const CommandSender& send);

// The window's contents: sends the node-administrator probe once per state, keeps the Node group
// for administrators, and draws the group list and the chosen group.
void render_settings_frame(UiState& state, float height_limit, core::audio::SelectedDevices& devices,
                           const CommandSender& send);

// The groups whose buttons are shown, in order (Node only for node administrators).
std::vector<SettingsGroup> listed_settings_groups(const UiState& state);

}  // namespace tirna::gui
