/*
 * Draws contents in a child area whose height follows them up to a limit, after which they scroll.
 * The height measured in one frame sizes the area in the next, so a change in the contents shows
 * one frame late.
 */
#include "tirna/platform/ui/bounded_scroll.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "widget_support.hpp"

namespace tirna::platform::ui {

void bounded_scroll_area(std::string_view id, float width, float max_height, const std::function<void()>& contents) {
  detail::before_item();
  detail::Context& c = detail::ctx();
  const std::string key = "bounded-scroll:" + std::string(id);
  const ImGuiID height_key = ImHashStr(key.c_str());
  // As tall as the contents were last frame; the first frame takes the limit.
  const auto last = c.numbers.find(height_key);
  // With a limit of 300, contents that measured 120 last frame get 120, and contents of 500 get
  // 300.
  const float height = std::min(max_height, last == c.numbers.end() ? max_height : last->second);
  const std::string name(id);
  ImGui::BeginChild(name.c_str(), ImVec2(detail::px(width), detail::px(std::max(1.0f, height))), false);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + detail::px(width) - ImGui::GetStyle().ScrollbarSize);
  detail::push_column();
  ImGui::BeginGroup();
  contents();
  ImGui::EndGroup();
  detail::pop_column();
  ImGui::PopTextWrapPos();
  // Reads the group closed above, so this must come before EndChild, which makes the child the
  // last item.
  c.numbers[height_key] = detail::pt(ImGui::GetItemRectSize().y);
  ImGui::EndChild();
}

void disabled_if(bool disabled, const std::function<void()>& items) {
  if (disabled) ImGui::BeginDisabled();
  items();
  if (disabled) ImGui::EndDisabled();
}

}  // namespace tirna::platform::ui
