#pragma once
// The label recorder: what each frame drew through the kit, with its role, rectangle, state and
// what happened to it, in drawing order: the widget descriptions a screen reader is given. Tests
// find widgets by their text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/platform/ui/geometry.hpp"

namespace tirna::platform::ui {

enum class Role : std::uint8_t {
  Text,
  Heading,
  Button,
  Selectable,
  Checkbox,
  RadioButton,
  TextField,
  ChoiceBox,
  Image,
  Link,
  Panel,
  Window,
  Modal,
  Tooltip,
  MenuItem,
  Spinner,
  Slider,
  ProgressBar,
  ListItem,
};

std::string_view role_name(Role role);

// What a widget reported this frame, the first that holds in this order; None: only its
// description is set.
enum class AccessEvent : std::uint8_t { None, Click, DoubleClick, TripleClick, Focus, ValueChange };

struct Label {
  std::string text;
  Role role = Role::Text;
  Rect rect;
  bool enabled = true;
  bool selected = false;  // a check box's or radio button's checked state, a row's selection
  AccessEvent event = AccessEvent::None;
  // The widget's id, the same from frame to frame while it is drawn in the same place of the
  // screen's structure (two labels may share one: the same text drawn twice in one scope).
  std::uint32_t id = 0;
  // The label it is drawn inside (a panel, window, modal or list item), by index in the frame's
  // labels; -1 at the top.
  int parent = -1;
  bool focused = false;  // holds the keyboard
  std::string description;  // what a screen reader says beside the label
  // A text field's: its name (the accessible label given for it, else its hint) and its text,
  // which a masked field never gives.
  std::string field_name;
  std::string value;
  bool masked = false;
};

// The labels of the last frame drawn (complete once the frame has ended).
const std::vector<Label>& frame_labels();

// The first label of the last frame with this exact text (and role, when given).
std::optional<Label> find_label(std::string_view text, std::optional<Role> role = std::nullopt);

// The accessible label of the next widget drawn, in place of its visible text (icon-only buttons,
// pictures and marks), and its role when it is not the widget's own (a painted mark is a text).
// Before a `frame`, the frame becomes one item of that label (by default a list item) that holds
// the labels of its contents. `description` is said beside the label.
void set_next_accessible_label(std::string_view text, std::optional<Role> role = std::nullopt,
                               std::string_view description = {});

}  // namespace tirna::platform::ui
