#pragma once
// The one way the window offers a single choice: a drop-down whose button shows the current value
// and whose popup lists the options as selectable rows.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/uuid.hpp"
#include "tirna/core/voice/media_quality.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

// The id of a box drawn once per record (a member, a server): the salt with the record's id.
std::string choice_id(std::string_view salt, const common::Uuid& record);

// The width of a box that names none: room for a short word such as a quality level.
inline constexpr float kDefaultChoiceWidth = 100;

// The button (`width` absent: kDefaultChoiceWidth) and, while open, the rows that `options` draws.
platform::ui::Response choice_combo(std::string_view id, std::optional<float> width, std::string_view shown,
                                    const std::function<void()>& options);

// A row of the popup: drawn selected while `bound` equals `value`; a click on it writes `value`
// and returns true only when that changes `bound`.
template <class T>
bool choice_option(T& bound, const T& value, std::string_view text) {
  const bool current = bound == value;
  if (!platform::ui::menu_item(text, current) || current) return false;
  bound = value;
  return true;
}

// The text of a quality level ("low", "medium", "high").
std::string_view quality_text(core::voice::MediaQuality level);

// The quality box: calls `set` with the new level and returns true when the user picked another.
bool quality_picker(std::string_view id, core::voice::MediaQuality current,
                    const std::function<void(core::voice::MediaQuality)>& set);

}  // namespace tirna::gui
