/*
 * Draws the appearance settings: the palettes as a row of choices, then the language selector. A
 * picked palette goes into the state and is saved under the profile's name straight away, with no
 * separate confirm step.
 */
#include "app/looks.hpp"
#include "login/login_screen.hpp"
#include "profiles/settings_files.hpp"
#include "settings/settings_groups.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {

std::string_view palette_label(std::string_view key) {
  if (key == "graphite") return i18n::tr("gui-app-render-settings-window-graphite");
  if (key == "slate") return i18n::tr("gui-app-render-settings-window-slate");
  if (key == "blue") return i18n::tr("gui-app-render-settings-window-24");
  // Any key not named above ends up here, so a newly added palette would carry this label until it
  // gets its own line.
  return i18n::tr("gui-app-render-settings-window-23");
}

}  // namespace

void render_palette_choice(UiState& state) {
  ui::horizontal([&] {
    for (const Palette& palette : palettes()) {
      const bool selected = state.palette == palette;
      // Clicking the palette already in use does nothing, which spares a needless save.
      if (ui::selectable(palette_label(palette.name), selected).clicked && !selected) {
        state.palette = palette;
        save_appearance(state.profile_name, "palette", palette.name);
      }
    }
  });
}

void render_appearance_group(UiState& state) {
  ui::label(i18n::tr("gui-app-render-settings-window-22"), looks::text(ui::Tone::Strong));
  render_palette_choice(state);
  ui::space(6);
  language_selector();
}

}  // namespace tirna::gui
