/*
 * Shows a titled window whose size is kept within the display less a margin, and fills it through
 * a callback. `open` is only passed on to ImGui, which clears it when the close button is pressed,
 * so the caller decides whether to call at all.
 */
#include "tirna/platform/ui/floating_window.hpp"

#include <algorithm>
#include <imgui_internal.h>

#include <string>

#include "widget_support.hpp"

namespace tirna::platform::ui {

void floating_window(std::string_view id, std::string_view title, bool& open, const FloatingWindowOptions& o,
                     const std::function<void()>& contents) {
  detail::Context& c = detail::ctx();
  c.fonts.note(title);
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // A display smaller than the margin still leaves one pixel instead of a negative size.
  const ImVec2 largest(std::max(1.0f, screen.x - detail::px(o.max_size_margin.x)),
                       std::max(1.0f, screen.y - detail::px(o.max_size_margin.y)));
  ImGui::SetNextWindowSize(ImVec2(std::min(detail::px(o.default_size.x), largest.x),
                                  std::min(detail::px(o.default_size.y), largest.y)),
                           ImGuiCond_FirstUseEver);
  // Applied each frame, so the window also shrinks with the display, while the default size counts
  // only once.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), largest);
  const std::string name = std::string(title) + "###" + std::string(id);
  detail::FontScope font(Face::Regular, c.style().text_size(TextStyle::Body));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  if (!o.resizable) flags |= ImGuiWindowFlags_NoResize;
  const bool shown = ImGui::Begin(name.c_str(), &open, flags);
  if (shown) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // `group` lives to the end of this block, so it spans the contents and ends before End.
    const detail::LabelGroup group(detail::record_label(
        title, Role::Window, window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)));
    detail::push_column();
    contents();
    detail::pop_column();
  }
  ImGui::End();
}

}  // namespace tirna::platform::ui
