/*
 * Opens, lays out and draws the settings window, with a list of groups on the left and the chosen
 * group's content on the right. `settings_group` is the choice, and `settings_group_shown`
 * remembers what was drawn last, so that entering the audio group can be told from staying in it.
 * `render_settings` wraps the frame and works on a copy of the selected call devices, applying and
 * saving it after drawing if it differs.
 */
#include "settings/settings_window.hpp"

#include "admin/node_admin.hpp"
#include "app/looks.hpp"
#include "people/devices_section.hpp"
#include "profiles/settings_files.hpp"
#include "settings/settings_groups.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/bounded_scroll.hpp"
#include "tirna/platform/ui/floating_window.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using backend::BackendCommand;

namespace {

constexpr float kWindowWidth = 720;
constexpr float kGroupListWidth = 170;
constexpr float kGroupButtonHeight = 26;
constexpr float kContentMinWidth = 500;
// The share of the screen's height that the content may take before it scrolls. On a screen 1000
// high the limit is 850, and the window starts 910 high with its frame.
constexpr float kHeightShare = 0.85f;
// The title bar and margins around the content when the window is first given its size.
constexpr float kWindowFrameHeight = 60;

std::string_view group_text(SettingsGroup group) {
  switch (group) {
    case SettingsGroup::Profile: return i18n::tr("gui-settings-group-profile");
    case SettingsGroup::Appearance: return i18n::tr("gui-settings-group-appearance");
    case SettingsGroup::AudioVideo: return i18n::tr("gui-settings-group-av");
    case SettingsGroup::Notifications: return i18n::tr("gui-settings-group-notifications");
    case SettingsGroup::Devices: return i18n::tr("gui-settings-group-devices");
    case SettingsGroup::Security: return i18n::tr("gui-settings-group-security");
    // Leaves the switch for the return below, which also gives the function a result on every
    // path.
    case SettingsGroup::Node: break;
  }
  return i18n::tr("gui-settings-group-node");
}

// Drawn before the content, so a click here changes what the content draws in the same frame.
void render_settings_group_list(UiState& state) {
  ui::vertical(kGroupListWidth, [&] {
    ui::ButtonLook look;
    look.min_size = {kGroupListWidth, kGroupButtonHeight};
    for (const SettingsGroup group : listed_settings_groups(state))
      if (ui::selectable(group_text(group), state.settings_group == group, look).clicked) state.settings_group = group;
  });
}

void render_devices_group(UiState& state, const CommandSender& send) {
  // Tells a list that has not arrived from one that has; `show_settings` asks for it each time it
  // runs.
  if (state.devices_loaded)
    render_devices_section(state, send);
  else
    ui::label(i18n::tr("gui-settings-devices-empty"), looks::small());
}

void render_settings_content(UiState& state, float height_limit, core::audio::SelectedDevices& devices,
                             const CommandSender& send) {
  // What the window's least width leaves beside the list and the separator.
  const ui::StyleRecord& style = ui::style();
  // With a margin of 12 and a spacing of 8 this is 720 - 24 - 170 - 16 - 1 = 509, just above the
  // minimum of 500. Larger margins or spacing fall back to 500.
  const float width =
      std::max(kContentMinWidth, kWindowWidth - 2 * style.window_margin - kGroupListWidth - 2 * style.item_spacing.x - 1);
  // Opening the audio group (from another group, or with the window) reads the devices again.
  if (state.settings_group == SettingsGroup::AudioVideo && state.settings_group_shown != SettingsGroup::AudioVideo) {
    // Done on entering the group and not in every frame, so devices plugged in meanwhile appear
    // after leaving and coming back.
    state.list_audio_devices(state.input_device_list, state.output_device_list);
  }
  // Must come after the comparison above, which needs the group of the previous frame.
  state.settings_group_shown = state.settings_group;
  ui::bounded_scroll_area("settings-content", width, height_limit, [&] {
    switch (state.settings_group) {
      case SettingsGroup::Profile: render_profile_group(state); break;
      case SettingsGroup::Appearance: render_appearance_group(state); break;
      case SettingsGroup::AudioVideo: render_audio_video_group(state, devices); break;
      case SettingsGroup::Notifications: render_notifications_group(state, send); break;
      case SettingsGroup::Devices: render_devices_group(state, send); break;
      case SettingsGroup::Security: render_security_group(state, send); break;
      case SettingsGroup::Node: render_node_admin(state, send); break;
    }
  });
}

}  // namespace

void show_settings(UiState& state, const CommandSender& send) {
  // The choice of group is left alone, so the window comes back on the group last used.
  state.settings_open = true;
  state.list_audio_devices(state.input_device_list, state.output_device_list);
  state.settings_group_shown = state.settings_group;  // read just now: not again when it is drawn
  send(BackendCommand::LoadDevices{});
}

void open_settings(UiState& state, const CommandSender& send) {
  if (!state.settings_open) show_settings(state, send);
}

std::vector<SettingsGroup> listed_settings_groups(const UiState& state) {
  std::vector<SettingsGroup> groups{SettingsGroup::Profile, SettingsGroup::Appearance, SettingsGroup::AudioVideo,
                                    SettingsGroup::Notifications, SettingsGroup::Devices, SettingsGroup::Security};
  // The list is built from the state in each frame, so the entry appears once `node_admin` is set
  // and goes when it is cleared.
  if (state.node_admin) groups.push_back(SettingsGroup::Node);
  return groups;
}

void render_settings_frame(UiState& state, float height_limit, core::audio::SelectedDevices& devices,
                           const CommandSender& send) {
  if (!state.admin_probe_sent) {
    // Set before any answer is known, so later frames do not ask again even if none comes.
    state.admin_probe_sent = true;
    send(BackendCommand::ProbeNodeAdmin{});
  }
  // Runs before the list and the content are drawn, so the administrator's page is not drawn for a
  // user without that role, even if it was the last choice.
  if (state.settings_group == SettingsGroup::Node && !state.node_admin) state.settings_group = SettingsGroup::Profile;
  const float spacing = ui::style().item_spacing.x;
  const ui::Response row = ui::frame("settings-row", looks::box(std::nullopt, 0, 0), [&] {
    ui::horizontal([&] {
      render_settings_group_list(state);
      // With the spacing on either side, the columns lie two spacings and one unit apart, which is
      // what the content's width allows for.
      ui::space(1);  // the separator's room, painted below
      render_settings_content(state, height_limit, devices, send);
    });
  });
  // The separator between the columns runs the row's whole height.
  const float x = row.rect.min.x + kGroupListWidth + spacing + 0.5f;
  // Painted after the row because its height is known only once both columns are laid out.
  ui::Painter::window().line({x, row.rect.min.y}, {x, row.rect.max.y}, ui::style().noninteractive.bg_stroke, 1);
}

void render_settings(UiState& state, const CommandSender& send) {
  if (!state.settings_open) {
    // Forgetting the group makes the next opening count as entering it, so the audio group reads
    // its devices again.
    state.settings_group_shown.reset();
    return;
  }
  const float height_limit = kHeightShare * ui::screen_rect().height();
  const core::audio::SelectedDevices before = core::audio::selected_devices();
  // The groups edit this copy; `before` stays untouched for the comparison at the end.
  core::audio::SelectedDevices devices = before;
  ui::FloatingWindowOptions options;
  options.default_size = {kWindowWidth, height_limit + kWindowFrameHeight};
  options.resizable = false;
  ui::floating_window("settings", i18n::tr("gui-app-render-settings-window-1"), state.settings_open, options,
                      [&] { render_settings_frame(state, height_limit, devices, send); });
  // Most frames end here. Without the test the devices would be set and the file saved on every
  // frame.
  if (devices == before) return;
  core::audio::set_selected_devices(devices.input, devices.output);
  save_audio_devices(state.profile_name, devices);
}

}  // namespace tirna::gui
