/*
 * Wraps ImGui windows, popups, collapsing headers and scrolling children so that callers only pass
 * a callback for the contents. Each wrapper opens its ImGui scope, runs the callback inside a
 * pushed column and closes both in reverse order. Sizes come in as points and are converted with
 * px(). Only the scroll area keeps a value of its own between frames, its measured height.
 */
#include "tirna/platform/ui/floating.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "widget_support.hpp"

namespace tirna::platform::ui {

using detail::ctx;
using detail::px;

void floating_window(std::string_view id, std::string_view title, bool& open, const FloatingWindowOptions& o,
                     const std::function<void()>& contents) {
  if (!open) return;
  const StyleRecord& s = ctx().style();
  ctx().fonts.note(title);
  // ImGui takes the window's identity from the part after "###", so a changed title keeps its
  // position.
  const std::string name = std::string(title) + "###floating-" + std::string(id);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  if (!o.resizable) flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
  if (o.min_width > 0) ImGui::SetNextWindowSizeConstraints(ImVec2(px(o.min_width), 0), ImVec2(FLT_MAX, FLT_MAX));
  // The pivot (0.5, 0) centres the window horizontally; set only on appearing, so the user can
  // drag it afterwards.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f, px(40)), ImGuiCond_Appearing, ImVec2(0.5f, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(s.window_margin), px(s.window_margin)));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, detail::im_color(s.window_fill));
  const bool shown = ImGui::Begin(name.c_str(), &open, flags);
  // Begin has already used both values; popping them here keeps them from nested windows the
  // contents open.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  detail::record_label(title, Role::Window, window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y));
  if (shown) {
    detail::push_column();
    contents();
    detail::pop_column();
  }
  // ImGui wants End after Begin even when nothing is shown.
  ImGui::End();
}

void popup_below(const Response& clicked, std::string_view id, float min_width, const std::function<void()>& items) {
  const std::string name(id);
  if (clicked.clicked) ImGui::OpenPopup(name.c_str());
  ImGui::SetNextWindowPos(px(Vec2{clicked.rect.min.x, clicked.rect.max.y}), ImGuiCond_Appearing);
  ImGui::SetNextWindowSizeConstraints(ImVec2(px(min_width), 0), ImVec2(FLT_MAX, FLT_MAX));
  // Runs every frame, not just on the click, since an open popup must be resubmitted; unlike End,
  // EndPopup belongs only to a successful begin.
  if (ImGui::BeginPopup(name.c_str())) {
    detail::push_column();
    items();
    detail::pop_column();
    ImGui::EndPopup();
  }
}

void close_popup() { ImGui::CloseCurrentPopup(); }

void folding_section(std::string_view id, std::string_view title, const std::function<void()>& body) {
  detail::before_item();
  ctx().fonts.note(title);
  const std::string name = std::string(title) + "###fold-" + std::string(id);
  const bool unfolded = ImGui::CollapsingHeader(name.c_str());
  detail::record_item(title, Role::Button, true, unfolded);
  if (!unfolded) return;
  detail::push_column();
  body();
  detail::pop_column();
}

void bounded_scroll_area(std::string_view id, float width, float max_height, const std::function<void()>& contents) {
  detail::before_item();
  detail::Context& c = ctx();
  const std::string key = "bounded-scroll:" + std::string(id);
  // Hashed from the id alone, without the window, so two areas with the same id would share one
  // height.
  const ImGuiID height_key = ImHashStr(key.c_str());
  // As tall as the contents were last frame; the first frame takes the limit.
  const auto last = c.numbers.find(height_key);
  // With a limit of 300 and contents of 120, the first frame is 300 high and the next 120;
  // contents of 500 stay at 300 and scroll.
  const float height = std::min(max_height, last == c.numbers.end() ? max_height : last->second);
  const std::string name(id);
  // At least one point, because ImGui reads a zero height as "fill the rest".
  ImGui::BeginChild(name.c_str(), ImVec2(px(width), px(std::max(1.0f, height))), false);
  // The scrollbar's width is always left free, so the wrapping does not change when the bar
  // appears.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + px(width) - ImGui::GetStyle().ScrollbarSize);
  detail::push_column();
  ImGui::BeginGroup();
  contents();
  ImGui::EndGroup();
  detail::pop_column();
  ImGui::PopTextWrapPos();
  // The group makes the whole contents the last item, and EndChild would replace it. Stored in
  // points, the height survives a scale change.
  c.numbers[height_key] = detail::pt(ImGui::GetItemRectSize().y);
  ImGui::EndChild();
}

}  // namespace tirna::platform::ui
