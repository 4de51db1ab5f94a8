#include "tirna/platform/ui/modal.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

#include "tirna/platform/ui/frame.hpp"
#include "widget_support.hpp"

namespace tirna::platform::ui {

ModalResponse modal(std::string_view id, const ModalOptions& o, const std::function<void()>& contents) {
  detail::Context& c = detail::ctx();
  const StyleRecord& s = c.style();
  ModalResponse response;
  const std::string key(id);
  const ImGuiID modal_id = ImHashStr(key.c_str());
  const bool shown_before = std::find(c.last_modals.begin(), c.last_modals.end(), modal_id) != c.last_modals.end();
  // The topmost dialog is the one drawn last in the frame before; a dialog that just opened is it
  // only when no other was open.
  const bool topmost = shown_before ? c.last_modals.back() == modal_id : c.last_modals.empty();
  c.modals.push_back(modal_id);

  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, detail::im_color(o.backdrop));
  const std::string backdrop_name = "##backdrop-" + key;
  ImGui::Begin(backdrop_name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  response.backdrop_clicked = shown_before && ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGui::End();

  const Margins margins = o.margins ? *o.margins : Margins::all(s.window_margin * 2);
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (o.width > 0) ImGui::SetNextWindowSize(ImVec2(detail::px(o.width), 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(detail::px(margins.left), detail::px(margins.top)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, detail::px(o.rounding));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, detail::im_color(o.fill ? *o.fill : s.window_fill));
  const std::string name = "##modal-" + key;
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Opening takes the keyboard from whatever had it behind the dialog.
  if (!shown_before) ImGui::SetWindowFocus();
  ImGui::BringWindowToDisplayFront(window);
  const bool outer_raised = std::exchange(c.modal_close_raised, false);
  // The dialog's label comes before what it holds, its size once that is drawn.
  const int label = detail::record_label(id, Role::Modal, window->Pos, window->Pos);
  {
    const detail::LabelGroup group(label);
    detail::push_column();
    contents();
    detail::pop_column();
  }
  response.close_raised = std::exchange(c.modal_close_raised, outer_raised);
  response.rect = detail::pt_rect(window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y));
  c.labels[std::size_t(label)].rect = response.rect;
  ImGui::End();
  // A popup open now or when the last frame ended takes Escape for itself (it may have closed on
  // this very press).
  const bool popup_open =
      c.popup_was_open || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  if (topmost && !popup_open && key_pressed(Key::Escape)) {
    response.escape_pressed = true;
    c.consumed_keys |= 1u << unsigned(Key::Escape);
  }
  return response;
}

void close_modal() { detail::ctx().modal_close_raised = true; }

}  // namespace tirna::platform::ui
