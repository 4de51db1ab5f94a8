#include "context.hpp"

#include <cstdlib>

#include "tirna/common/diagnostics.hpp"

namespace tirna::platform::ui::detail {
namespace {

Context* current = nullptr;

}  // namespace

Context* current_context() { return current; }
void set_current_context(Context* context) { current = context; }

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

void record_label(std::string_view text, Role role, ImVec2 min, ImVec2 max, bool enabled, bool selected) {
  Context& c = ctx();
  Label label;
  if (c.next_accessible_label) {
    label.text = std::move(*c.next_accessible_label);
    c.next_accessible_label.reset();
  } else {
    label.text = text;
  }
  label.role = role;
  label.rect = pt_rect(min, max);
  label.enabled = enabled;
  label.selected = selected;
  c.labels.push_back(std::move(label));
}

void record_item(std::string_view text, Role role, bool enabled, bool selected) {
  record_label(text, role, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled, selected);
}

}  // namespace tirna::platform::ui::detail
