/*
 * Wraps the platform's drop-down and builds a quality picker on it. quality_picker lets the rows
 * write to a local copy of the level, then compares it with the current one to decide whether to
 * report a change.
 */
#include "widgets/choice_box.hpp"

#include <array>

#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using core::voice::MediaQuality;

std::string choice_id(std::string_view salt, const common::Uuid& record) {
  return std::string(salt) + "/" + record.to_string();
}

ui::Response choice_combo(std::string_view id, std::optional<float> width, std::string_view shown,
                          const std::function<void()>& options) {
  return ui::choice_box(id, shown, width.value_or(kDefaultChoiceWidth), options);
}

std::string_view quality_text(MediaQuality level) {
  switch (level) {
    case MediaQuality::Low:
      return i18n::tr("gui-quality-low");
    case MediaQuality::Medium:
      return i18n::tr("gui-quality-medium");
    case MediaQuality::High:
      // High shares the return after the switch, which also gives a value outside the enum a text.
      break;
  }
  return i18n::tr("gui-quality-high");
}

bool quality_picker(std::string_view id, MediaQuality current, const std::function<void(MediaQuality)>& set) {
  // The rows write here, so `set` is called at most once and only after the drop-down has
  // returned. Picking the current level again changes nothing and returns false.
  MediaQuality chosen = current;
  choice_combo(id, std::nullopt, quality_text(current), [&] {
    for (const MediaQuality level : {MediaQuality::Low, MediaQuality::Medium, MediaQuality::High}) {
      choice_option(chosen, level, quality_text(level));
    }
  });
  if (chosen == current) return false;
  set(chosen);
  return true;
}

}  // namespace tirna::gui
