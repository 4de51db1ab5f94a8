/*
 * Looks up the labels of the last frame and lets a caller name the next widget for accessibility.
 * Lookups read last_labels, a separate list from the one modal() fills while drawing.
 */
#include "tirna/platform/ui/labels.hpp"

#include "context.hpp"

namespace tirna::platform::ui {

std::string_view role_name(Role role) {
  switch (role) {
    case Role::Text: return "text";
    case Role::Heading: return "heading";
    case Role::Button: return "button";
    case Role::Selectable: return "selectable";
    case Role::Checkbox: return "checkbox";
    case Role::RadioButton: return "radio button";
    case Role::TextField: return "text field";
    case Role::ChoiceBox: return "choice box";
    case Role::Image: return "image";
    case Role::Link: return "link";
    case Role::Panel: return "panel";
    case Role::Window: return "window";
    case Role::Modal: return "modal";
    case Role::Tooltip: return "tooltip";
    case Role::MenuItem: return "menu item";
    case Role::Spinner: return "spinner";
    case Role::Slider: return "slider";
    case Role::ProgressBar: return "progress bar";
    case Role::ListItem: return "list item";
  }
  return "?";
}

// This is a reference into the context, so copy what must outlast the frame; find_label() already
// returns a copy.
const std::vector<Label>& frame_labels() { return detail::ctx().last_labels; }

std::optional<Label> find_label(std::string_view text, std::optional<Role> role) {
  for (const auto& label : detail::ctx().last_labels) {
    // The whole text must match, including case. The first match wins, and without a role any role
    // will do.
    if (label.text == text && (!role || label.role == *role)) return label;
  }
  return std::nullopt;
}

void set_next_accessible_label(std::string_view text, std::optional<Role> role, std::string_view description) {
  detail::ctx().next_accessible_label = std::string(text);
  // All three fields are replaced together, so leaving out the role also clears one set by an
  // earlier call.
  detail::ctx().next_accessible_role = role;
  detail::ctx().next_accessible_description = std::string(description);
}

}  // namespace tirna::platform::ui
