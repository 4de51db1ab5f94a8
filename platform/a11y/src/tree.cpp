/*
 * Flattens a frame's labels into a node list with the application at index 0 and the main window
 * at 1. Builder goes through the labels once, in order, attaching each to its parent's node and
 * giving it a key that comes out the same for the same widget in the next frame. Those keys are
 * what lets objects outlive a single tree.
 */
#include "tree.hpp"

#include <functional>
#include <map>
#include <utility>

namespace tirna::platform::a11y {
namespace {

// The order of mixing matters, so swapping parent key and id gives another result in general.
// Overflow wraps, as unsigned arithmetic does.
std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

// Panels and dialogs are named by an id of the program's, not by a text the user reads.
std::string name_of(const ui::Label& label) {
  switch (label.role) {
    case ui::Role::TextField: return label.field_name;
    case ui::Role::Panel:
    case ui::Role::Modal:
    case ui::Role::Spinner: return {};
    default: return label.text;
  }
}

class Builder {
 public:
  Builder(std::string_view app_name, const ui::AccessFrame& frame) : frame_(frame) {
    Node app;
    app.kind = NodeKind::Application;
    app.name = app_name;
    app.key = 1;
    tree_.nodes.push_back(std::move(app));
    Node window;
    window.kind = NodeKind::Window;
    window.name = frame.title;
    window.focused = frame.focused;
    window.rect = {{0, 0}, frame.window_size};
    window.window_origin = frame.window_origin;
    // Must be the first add, so that the window lands at index 1, which build takes as the default
    // parent.
    add(0, std::move(window), 0);
  }

  Tree build() && {
    // Starting at 1 puts a label whose parent has not been seen yet under the main window.
    std::vector<std::size_t> node_of(frame_.labels.size(), 1);
    for (std::size_t i = 0; i < frame_.labels.size(); ++i) {
      const ui::Label& label = frame_.labels[i];
      const bool top = label.role == ui::Role::Window || label.role == ui::Role::Modal;
      const std::size_t parent = top                ? 0
                                 : label.parent < 0 ? 1
                                                    : node_of[std::size_t(label.parent)];
      Node node = node_for(label);
      // A field with neither hint nor label of its own is named by the text just before it, as
      // forms put it ("Username:" over its field).
      if (label.role == ui::Role::TextField && node.name.empty()) node.name = text_before(parent);
      // Added only after text_before has looked, or the field itself would be the last sibling.
      node_of[i] = add(parent, std::move(node), label.id);
    }
    return std::move(tree_);
  }

 private:
  Node node_for(const ui::Label& label) const {
    Node node;
    node.kind = label.role == ui::Role::Window  ? NodeKind::Window
                : label.role == ui::Role::Modal ? NodeKind::Dialog
                                                : NodeKind::Widget;
    node.role = label.role;
    node.name = name_of(label);
    node.description = label.description;
    // A masked field's value never enters the tree, so its length and characters can't be read
    // from the object either.
    if (label.role == ui::Role::TextField && !label.masked) node.text = label.value;
    node.widget = label.id;
    // Label units to pixels: an edge at 10 with scale 2 lands at 20.
    node.rect = {label.rect.min * frame_.scale, label.rect.max * frame_.scale};
    node.window_origin = frame_.window_origin;
    node.enabled = label.enabled;
    // A widget loses its focus here when the window does, so switching windows is announced as
    // well.
    node.focused = label.focused && frame_.focused;
    node.selected = label.selected;
    node.masked = label.masked;
    return node;
  }

  // The key: the parent's, the widget's id and role, and how many siblings had both before it.
  std::size_t add(std::size_t parent, Node node, std::uint32_t id) {
    // Role sits above the kind's eight bits: role 3 with kind 2 gives 770. The parent's key is
    // read before the push below, which may move the nodes.
    const std::uint64_t base = mix(mix(tree_.nodes[parent].key, id), std::uint64_t(node.role) << 8 | std::uint64_t(node.kind));
    // Twins under one parent get counts 0 and 1, so removing the first hands its key to the
    // second.
    node.key = mix(base, seen_[base]++);
    const std::size_t index = tree_.nodes.size();
    tree_.nodes.push_back(std::move(node));
    tree_.nodes[parent].children.push_back(index);
    return index;
  }

  std::string text_before(std::size_t parent) const {
    const auto& siblings = tree_.nodes[parent].children;
    if (siblings.empty()) return {};
    // Only the nearest sibling counts: a button between text and field leaves the field unnamed.
    const Node& before = tree_.nodes[siblings.back()];
    const bool text = before.kind == NodeKind::Widget && (before.role == ui::Role::Text || before.role == ui::Role::Heading);
    return text ? before.name : std::string();
  }

  const ui::AccessFrame& frame_;
  Tree tree_;
  std::map<std::uint64_t, std::uint64_t> seen_;
};

}  // namespace

Tree build_tree(std::string_view app_name, const ui::AccessFrame& frame) { return Builder(app_name, frame).build(); }

// Decides the "click" action, the object's type and the focusable state together, so a role added
// here gains all three.
bool clickable(ui::Role role) {
  switch (role) {
    case ui::Role::Button:
    case ui::Role::Selectable:
    case ui::Role::Checkbox:
    case ui::Role::RadioButton:
    case ui::Role::Link:
    case ui::Role::MenuItem:
    case ui::Role::ListItem: return true;
    default: return false;
  }
}

}  // namespace tirna::platform::a11y
