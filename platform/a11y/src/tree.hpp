#pragma once
// What a screen reader is shown of one frame, as plain data: the application, its windows and
// under each the widgets with their names, texts and states. Each node's key stays the same from
// frame to frame while its widget does, so the objects built from it are kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/platform/ui/access.hpp"
#include "tirna/platform/ui/geometry.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::platform::a11y {

enum class NodeKind : std::uint8_t { Application, Window, Dialog, Widget };

struct Node {
  std::uint64_t key = 0;
  NodeKind kind = NodeKind::Widget;
  ui::Role role = ui::Role::Text;  // a widget's
  std::string name;
  std::string description;
  std::string text;  // a text field's text; never a masked one's
  std::uint32_t widget = 0;  // the label id requests name
  ui::Rect rect;  // pixels from the window's top left
  ui::Vec2 window_origin;  // the window's top left on the screen
  bool enabled = true;
  bool focused = false;
  bool selected = false;  // checked, for check boxes and radio buttons
  bool masked = false;
  std::vector<std::size_t> children;  // indices into the tree's nodes
  friend bool operator==(const Node&, const Node&) = default;
};

struct Tree {
  std::vector<Node> nodes;  // the application first; a parent before its children
  friend bool operator==(const Tree&, const Tree&) = default;
};

// The tree of one frame: the application named `app_name`, the main window (named by the title)
// holding the panels and their widgets, and the floating windows and dialogs beside it.
Tree build_tree(std::string_view app_name, const ui::AccessFrame& frame);

// Whether a screen reader may do "click" on a widget of this role.
bool clickable(ui::Role role);

}  // namespace tirna::platform::a11y
