/*
 * Holds what the widgets share, such as fonts at an exact size, tone colours and the response of
 * the last item, along with the containers that arrange items. The layout stack in the context
 * steers placement: before_item looks at its top entry and keeps an item on the current line
 * inside a row, while a column entry leaves ImGui's downward flow alone. Rows, columns and
 * collapsing sections therefore call before_item for themselves first and push their own entry
 * only then.
 */
#include "widget_support.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <vector>

namespace tirna::platform::ui::detail {
namespace {

std::vector<LayoutState>& layout_stack() { return ctx().layout; }

}  // namespace

FontScope::FontScope(Face face, float points) : pixels_(px(points)) {
  Context& c = ctx();
  font_ = c.fonts.font(face, pixels_);
  if (font_) {
    saved_scale_ = font_->Scale;
    // Stretches the font to the exact size: 20 pixels from one baked at 16 give a scale of 1.25.
    // It has to be set before PushFont, which works out the current text size from it. Without a
    // font nothing is pushed, and the destructor pops nothing.
    font_->Scale = pixels_ / font_->FontSize;
    ImGui::PushFont(font_);
  }
}

FontScope::~FontScope() {
  if (font_) {
    ImGui::PopFont();
    font_->Scale = saved_scale_;
  }
}

float look_size(const TextLook& look) { return look.size > 0 ? look.size : ctx().style().text_size(look.style); }

Color look_color(const TextLook& look) {
  if (look.color) return *look.color;
  const StyleRecord& s = ctx().style();
  switch (look.tone) {
    case Tone::Strong: return s.strong_text;
    case Tone::Weak: return s.weak_text;
    case Tone::Normal: break;
  }
  return s.text();
}

void before_item() {
  auto& stack = layout_stack();
  if (stack.empty() || !stack.back().row) return;
  // The first item of a row starts the line, so only the later ones are joined to it with
  // SameLine.
  if (stack.back().first) {
    stack.back().first = false;
    return;
  }
  const float spacing = stack.back().spacing;
  // ImGui takes -1 as its own default spacing, while 0 joins the items without a gap.
  ImGui::SameLine(0, spacing < 0 ? -1.0f : px(spacing));
}

void push_column() { layout_stack().push_back({false, true, -1}); }
void pop_column() { layout_stack().pop_back(); }

Response last_item_response() {
  Response r;
  r.rect = pt_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  r.hovered = ImGui::IsItemHovered();
  r.secondary_clicked = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  return r;
}

// The hash depends on the ID stack, so it matches a widget's ID only when taken in the same window
// and ID scope.
ImGuiID id_of(std::string_view text) { return ImGui::GetID(text.data(), text.data() + text.size()); }

}  // namespace tirna::platform::ui::detail

namespace tirna::platform::ui {

void horizontal(const std::function<void()>& items, float spacing) {
  detail::before_item();
  // The group makes the whole row one item for the layout around it.
  ImGui::BeginGroup();
  detail::layout_stack().push_back({true, true, spacing});
  items();
  detail::layout_stack().pop_back();
  ImGui::EndGroup();
}

void id_scope(std::string_view id, const std::function<void()>& items) {
  ImGui::PushID(id.data(), id.data() + id.size());
  items();
  ImGui::PopID();
}

void vertical(float width, const std::function<void()>& items) {
  detail::before_item();
  const float w = detail::px(width);
  ImGui::BeginGroup();
  const float left = ImGui::GetCursorPosX();
  ImGui::PushTextWrapPos(left + w);
  ImGui::PushItemWidth(w);
  // The room left inside the column ends at its right edge (available_size).
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float content_right = window->ContentRegionRect.Max.x;
  // ContentRegionRect is in screen coordinates while the wrap position above is relative to the
  // window, hence the two different cursor calls. The minimum keeps a wide column from reaching
  // past the room it stands in.
  window->ContentRegionRect.Max.x = std::min(content_right, ImGui::GetCursorScreenPos().x + w);
  detail::push_column();
  items();
  detail::pop_column();
  window->ContentRegionRect.Max.x = content_right;
  ImGui::PopItemWidth();
  ImGui::PopTextWrapPos();
  // The column is exactly `width` wide, whatever its items took.
  ImGui::Dummy(ImVec2(w, 0));
  ImGui::EndGroup();
}

Vec2 available_size() { return detail::pt(ImGui::GetContentRegionAvail()); }
Vec2 next_item_position() { return detail::pt(ImGui::GetCursorScreenPos()); }

void at_position(Vec2 position, const std::function<void()>& items) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 cursor = window->DC.CursorPos;
  const ImVec2 line_start = window->DC.CursorPosPrevLine;
  const ImVec2 max = window->DC.CursorMaxPos;
  const float line_height = window->DC.CurrLineSize.y;
  ImGui::SetCursorScreenPos(detail::px(position));
  ImGui::BeginGroup();
  detail::push_column();
  items();
  detail::pop_column();
  ImGui::EndGroup();
  // The layout goes on as before: the items take no room in it.
  window->DC.CursorPos = cursor;
  window->DC.CursorPosPrevLine = line_start;
  window->DC.CursorMaxPos = max;
  window->DC.CurrLineSize.y = line_height;
}

void with_id(std::string_view id, const std::function<void()>& items) {
  ImGui::PushID(id.data(), id.data() + id.size());
  items();
  ImGui::PopID();
}

void collapsing(std::string_view id, std::string_view title, const std::function<void()>& contents) {
  detail::before_item();
  detail::ctx().fonts.note(title);
  // ImGui hashes only from ### on, so the header stays open when its title changes.
  const std::string name = std::string(title) + "###" + std::string(id);
  bool open = false;
  {
    detail::FontScope font(Face::Bold, detail::ctx().style().text_size(TextStyle::Body));
    ImGui::PushStyleColor(ImGuiCol_Text, detail::im_color(detail::ctx().style().strong_text));
    open = ImGui::CollapsingHeader(name.c_str());
    ImGui::PopStyleColor();
  }
  detail::record_item(title, Role::Heading);
  if (!open) return;
  detail::push_column();
  contents();
  detail::pop_column();
}

}  // namespace tirna::platform::ui
