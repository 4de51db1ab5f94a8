/*
 * Opens a menu under a clicked widget and draws its items while it stays open, so popup_below()
 * must run every frame, not just on the click.
 */
#include "tirna/platform/ui/popup_menu.hpp"

#include <cfloat>
#include <string>

#include "widget_support.hpp"

namespace tirna::platform::ui {

void popup_below(const Response& clicked, std::string_view id, float min_width, const std::function<void()>& items) {
  const std::string name(id);
  if (clicked.clicked) ImGui::OpenPopup(name.c_str());
  // Placed only on appearing, so the open menu does not follow the widget.
  ImGui::SetNextWindowPos(detail::px(Vec2{clicked.rect.min.x, clicked.rect.max.y}), ImGuiCond_Appearing);
  ImGui::SetNextWindowSizeConstraints(ImVec2(detail::px(min_width), 0), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup(name.c_str())) {
    detail::push_column();
    items();
    detail::pop_column();
    ImGui::EndPopup();
  }
}

void close_popup() { ImGui::CloseCurrentPopup(); }

}  // namespace tirna::platform::ui
