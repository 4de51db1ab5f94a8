/*
 * Keeps the pointer to the current window's context and records what each widget drew as a label.
 * Widgets that are ImGui items go through `record_item`, which builds on `record_label` and then
 * adds the event and focus; anything else calls `record_label` directly. Labels refer to their
 * parents by index, so entries must keep their places while a frame is drawn.
 */
#include "context.hpp"

#include <imgui_internal.h>

#include <cstdlib>
#include <utility>

#include "tirna/common/diagnostics.hpp"

namespace tirna::platform::ui::detail {
namespace {

Context* current = nullptr;

}  // namespace

Context* current_context() { return current; }
void set_current_context(Context* context) { current = context; }

// Aborts rather than returning null, so callers can use the reference unchecked.
Context& ctx() {
  if (!current) {
    common::write_diagnostic("tirna ui: a kit function was called outside a window's frame");
    std::abort();
  }
  return *current;
}

ImU32 im_color(Color c) {
  const StraightColor s = to_straight(c);
  return IM_COL32(s.r, s.g, s.b, s.a);
}

ImVec4 im_color4(Color c) { return ImGui::ColorConvertU32ToFloat4(im_color(c)); }

int record_label(std::string_view text, Role role, ImVec2 min, ImVec2 max, bool enabled, bool selected, ImGuiID id) {
  Context& c = ctx();
  Label label;
  label.role = role;
  // An accessible label serves one widget: it is cleared here together with its role and
  // description. Without a label, a pending role or description stays for a later one.
  if (c.next_accessible_label) {
    label.text = std::move(*c.next_accessible_label);
    c.next_accessible_label.reset();
    label.role = c.next_accessible_role.value_or(role);
    c.next_accessible_role.reset();
    label.description = std::exchange(c.next_accessible_description, {});
  } else {
    label.text = text;
  }
  label.rect = pt_rect(min, max);
  label.enabled = enabled;
  label.selected = selected;
  if (id == 0) {
    // Hashed in the current id scope, like an item of that name.
    const std::string key = "##label/" + std::string(role_name(role)) + "/" + label.text;
    id = ImGui::GetID(key.c_str());
  }
  label.id = id;
  label.parent = c.label_groups.empty() ? -1 : c.label_groups.back();
  c.labels.push_back(std::move(label));
  return int(c.labels.size()) - 1;
}

namespace {

// The order of the tests decides, as one event is reported per frame. A double click on a button
// thus gives Click at the first release, DoubleClick at the second press and Click again at its
// release.
AccessEvent item_event(Role role) {
  const bool field = role == Role::TextField;
  const bool hovered = ImGui::IsItemHovered();
  // A button is clicked when the press that made it active ends over it; a field lets go of the
  // keyboard the same way, which is no click.
  if (!field && ImGui::IsItemDeactivated() && hovered) return AccessEvent::Click;
  const int clicks = hovered ? ImGui::GetMouseClickedCount(ImGuiMouseButton_Left) : 0;
  if (clicks == 2) return AccessEvent::DoubleClick;
  if (clicks == 3) return AccessEvent::TripleClick;
  if (field && ImGui::IsItemActivated()) return AccessEvent::Focus;
  if (field && ImGui::IsItemEdited()) return AccessEvent::ValueChange;
  return AccessEvent::None;
}

}  // namespace

int record_item(std::string_view text, Role role, bool enabled, bool selected) {
  const int index =
      record_label(text, role, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled, selected, ImGui::GetItemID());
  // The reference holds only until another label is pushed, which may move the vector's storage;
  // callers get the index instead.
  Label& label = ctx().labels[std::size_t(index)];
  label.event = item_activated() ? AccessEvent::Click : item_event(label.role);
  label.focused = ImGui::IsItemFocused() || (label.role == Role::TextField && ImGui::IsItemActive());
  return index;
}

// Items without an id, such as plain text, have 0 and can never match a request.
bool item_activated() {
  const ImGuiID id = ImGui::GetItemID();
  return id != 0 && ctx().activations.contains(id);
}

}  // namespace tirna::platform::ui::detail
