/*
 * Draws the choice of microphone and speaker and the quality settings for video and audio. Device
 * choices are written straight into the caller's SelectedDevices and are not saved here. Quality
 * goes through the setters of core::voice, and each row reports whether it changed so that the
 * group can save at the end.
 */
#include "app/looks.hpp"
#include "profiles/settings_files.hpp"
#include "settings/settings_groups.hpp"
#include "tirna/core/voice/media_quality.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/choice_box.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
namespace voice = core::voice;

namespace {

constexpr float kDeviceBoxWidth = 300;

// The first entry stands for an empty optional, meaning no particular device is named; the others
// store the device's name itself.
void render_device_options(std::optional<std::string>& chosen, const std::vector<std::string>& names) {
  choice_option(chosen, std::optional<std::string>(), i18n::tr("gui-app-render-settings-window-8"));
  for (const std::string& name : names) choice_option(chosen, std::optional<std::string>(name), name);
}

void render_device_choice(std::string_view label, std::string_view id, std::optional<std::string>& chosen,
                          const std::vector<std::string>& names) {
  ui::horizontal([&] {
    ui::label(label, looks::unwrapped());
    // Shows the stored name without looking it up in the list, so a chosen device that is
    // currently absent from it still appears as the choice.
    const std::string shown = chosen ? *chosen : std::string(i18n::tr("gui-app-render-settings-window-8"));
    choice_combo(id, kDeviceBoxWidth, shown, [&] { render_device_options(chosen, names); });
  });
}

// The current value is passed in and the setter goes to the picker, so this function holds no
// quality of its own. The result is carried out of the lambda through a local.
bool render_quality_row(std::string_view label, std::string_view id, voice::MediaQuality current,
                        void (*set)(voice::MediaQuality)) {
  bool changed = false;
  ui::horizontal([&] {
    ui::label(label, looks::unwrapped());
    changed = quality_picker(id, current, set);
  });
  return changed;
}

}  // namespace

void render_audio_video_group(const UiState& state, core::audio::SelectedDevices& devices) {
  ui::label(i18n::tr("gui-app-render-settings-window-5"), looks::text(ui::Tone::Strong));
  ui::space(4);
  render_device_choice(i18n::tr("gui-app-render-settings-window-6"), "mic", devices.input, state.input_device_list);
  render_device_choice(i18n::tr("gui-app-render-settings-window-7"), "speaker", devices.output,
                       state.output_device_list);
  ui::space(4);
  ui::label(i18n::tr("gui-app-render-settings-window-9"), looks::small());
  ui::space(6);
  ui::label(i18n::tr("gui-quality-title"), looks::text(ui::Tone::Strong));
  bool changed = render_quality_row(i18n::tr("gui-quality-video"), "quality-video", voice::video_quality(),
                                    voice::set_video_quality);
  // With |= the right side is evaluated even when the first row has changed. A short-circuiting ||
  // would leave the audio row undrawn in that frame.
  changed |= render_quality_row(i18n::tr("gui-quality-audio"), "quality-audio", voice::audio_quality(),
                                voice::set_audio_quality);
  ui::label(i18n::tr("gui-quality-hint"), looks::small());
  // One save covers both rows, and frames without a change write nothing.
  if (changed) save_quality();
}

}  // namespace tirna::gui
