/*
 * Splits the screen into docked panels, each an undecorated ImGui window. The room left is kept in
 * the context as free_min and free_max: each side panel cuts its strip from it, so the order of
 * calls decides the layout, and the central panel takes the rest and should come last. Dragged
 * widths, measured heights and drawn rectangles outlive the frame in c.numbers, under keys hashed
 * from the panel's id. Top and bottom panels take their height from an earlier frame's contents,
 * so a change settles one frame later.
 */
#include "tirna/platform/ui/panels.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "widget_support.hpp"

namespace tirna::platform::ui {
namespace {

enum class Side { Left, Right, Top, Bottom, Center };

// Without NoBringToFrontOnFocus, a click on a panel would raise it above the other windows.
constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoNavFocus;

ImGuiID memory_id(std::string_view id, const char* what) {
  // One id yields a separate slot for each purpose, for example "panel:files:size". Two panels
  // with the same id would share width, height and rectangle.
  std::string key = "panel:" + std::string(id) + ":" + what;
  return ImHashStr(key.c_str());
}

void panel(std::string_view id, Side side, const PanelOptions& o, const std::function<void()>& contents) {
  detail::Context& c = detail::ctx();
  const StyleRecord& s = c.style();
  const ImGuiID size_key = memory_id(id, "size");
  const ImGuiID content_key = memory_id(id, "content");
  ImVec2 min = c.free_min;
  ImVec2 max = c.free_max;
  const bool vertical_strip = side == Side::Left || side == Side::Right;
  float size = 0;
  if (side != Side::Center) {
    if (vertical_strip) {
      // try_emplace stores the default only once, so changing default_size later does not move an
      // existing panel. Clamping on every read makes new bounds apply to a stored width too.
      auto [it, fresh] = c.numbers.try_emplace(size_key, o.default_size);
      size = std::clamp(it->second, o.min_size, o.max_size);
    } else {
      // As tall as the contents were last frame, never below the least height.
      const auto it = c.numbers.find(content_key);
      // Without a measurement the default stands in. With a default of 30, contents of 48 and
      // bounds of 20 to 40, the height is 40.
      size = std::clamp(std::max(o.default_size, it == c.numbers.end() ? 0.0f : it->second), o.min_size, o.max_size);
    }
    const float pixels = detail::px(size);
    // With free x from 0 to 1000, a left panel of 200 pixels takes 0 to 200 and moves free_min.x
    // to 200. The min and max calls stop a panel at the far side of the room left.
    switch (side) {
      case Side::Left: max.x = std::min(max.x, min.x + pixels); c.free_min.x = max.x; break;
      case Side::Right: min.x = std::max(min.x, max.x - pixels); c.free_max.x = min.x; break;
      case Side::Top: max.y = std::min(max.y, min.y + pixels); c.free_min.y = max.y; break;
      case Side::Bottom: min.y = std::max(min.y, max.y - pixels); c.free_max.y = min.y; break;
      case Side::Center: break;
    }
  }
  const Margins margins = o.margins ? *o.margins : Margins::all(s.window_margin);
  ImGui::SetNextWindowPos(min);
  // ImGui reads a size of 0 as a request to fit the contents, so a panel without room still gets
  // one pixel.
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y)));
  // ImGui's own padding is off because the margins, which may differ on each side, are applied by
  // hand below.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, detail::im_color(o.fill ? *o.fill : s.panel_fill));
  const std::string name = "##panel-" + std::string(id);
  ImGui::Begin(name.c_str(), nullptr, panel_flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  // Lives until the function returns, so labels recorded by the contents fall under this panel's
  // label.
  const detail::LabelGroup group(detail::record_label(id, Role::Panel, min, max));
  c.numbers[memory_id(id, "x0")] = detail::pt(min.x);
  c.numbers[memory_id(id, "y0")] = detail::pt(min.y);
  c.numbers[memory_id(id, "x1")] = detail::pt(max.x);
  c.numbers[memory_id(id, "y1")] = detail::pt(max.y);

  // The contents, inside the margins.
  const ImVec2 inner_min(min.x + detail::px(margins.left), min.y + detail::px(margins.top));
  const ImVec2 inner_max(max.x - detail::px(margins.right), max.y - detail::px(margins.bottom));
  ImGui::SetCursorScreenPos(inner_min);
  // Items that fill the room left (scroll areas, rows) end at the margin, not at the panel's edge.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->ContentRegionRect.Max.x = window->WorkRect.Max.x = std::max(inner_min.x, inner_max.x);
  // The max calls keep the clip rectangle from turning inside out when the margins are larger than
  // the panel.
  ImGui::PushClipRect(inner_min, ImVec2(std::max(inner_min.x, inner_max.x), std::max(inner_min.y, inner_max.y)), true);
  // ImGui counts the wrap position from the window's left edge, not the screen's, hence the
  // subtraction.
  ImGui::PushTextWrapPos(inner_max.x - min.x);
  // The group makes one item of all the contents, so the item rectangle read afterwards spans
  // everything drawn.
  ImGui::BeginGroup();
  detail::push_column();
  contents();
  detail::pop_column();
  ImGui::EndGroup();
  ImGui::PopTextWrapPos();
  ImGui::PopClipRect();
  if (side == Side::Top || side == Side::Bottom) {
    // The margins are added back because this is a whole panel height: contents of 40 with margins
    // of 8 above and below give 56.
    const float used = detail::pt(ImGui::GetItemRectMax().y - ImGui::GetItemRectMin().y) + margins.top + margins.bottom;
    auto& last = c.numbers[content_key];
    // Differences up to half a point are ignored, so rounding cannot trigger one redraw after
    // another.
    if (std::abs(last - used) > 0.5f) {
      last = used;
      request_redraw_after(std::chrono::milliseconds(0));
    }
  }

  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 line = detail::im_color(s.noninteractive.bg_stroke);
  if (o.separator_line) {
    // The line lies on the edge that faces the room left, half a pixel inside the panel.
    switch (side) {
      case Side::Left: list->AddLine(ImVec2(max.x - 0.5f, min.y), ImVec2(max.x - 0.5f, max.y), line); break;
      case Side::Right: list->AddLine(ImVec2(min.x + 0.5f, min.y), ImVec2(min.x + 0.5f, max.y), line); break;
      case Side::Top: list->AddLine(ImVec2(min.x, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f), line); break;
      case Side::Bottom: list->AddLine(ImVec2(min.x, min.y + 0.5f), ImVec2(max.x, min.y + 0.5f), line); break;
      case Side::Center: break;
    }
  }
  if (o.resizable && vertical_strip) {
    // The handle along the inner edge; dragging it sets the width within its bounds.
    const float grip = detail::px(6);
    const float edge = side == Side::Left ? max.x : min.x;
    // Either way the grip lies inside the panel: it ends at a left panel's right edge and begins
    // at a right panel's left edge.
    const float from = side == Side::Left ? edge - grip : edge;
    ImGui::PushClipRect(ImVec2(from, min.y), ImVec2(from + grip, max.y), false);
    ImGui::SetCursorScreenPos(ImVec2(from, min.y));
    const std::string handle = "##resize-" + std::string(id);
    ImGui::InvisibleButton(handle.c_str(), ImVec2(grip, std::max(1.0f, max.y - min.y)));
    // The active test keeps the resize cursor when a fast drag carries the pointer off the narrow
    // grip.
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) set_cursor(Cursor::ResizeHorizontal);
    if (ImGui::IsItemActive()) {
      // A right panel widens as the pointer moves left, so its sign is flipped: moving 10 points
      // left adds 10.
      const float delta = detail::pt(ImGui::GetIO().MouseDelta.x) * (side == Side::Left ? 1.0f : -1.0f);
      // This frame's layout is already fixed, so the new width shows in the next one, which is why
      // a redraw is requested.
      c.numbers[size_key] = std::clamp(size + delta, o.min_size, o.max_size);
      if (delta != 0) request_redraw_after(std::chrono::milliseconds(0));
    }
    ImGui::PopClipRect();
  }
  ImGui::End();
}

}  // namespace

void left_panel(std::string_view id, const PanelOptions& o, const std::function<void()>& f) { panel(id, Side::Left, o, f); }
void right_panel(std::string_view id, const PanelOptions& o, const std::function<void()>& f) { panel(id, Side::Right, o, f); }
void top_panel(std::string_view id, const PanelOptions& o, const std::function<void()>& f) { panel(id, Side::Top, o, f); }
void bottom_panel(std::string_view id, const PanelOptions& o, const std::function<void()>& f) {
  panel(id, Side::Bottom, o, f);
}

void central_panel(const std::function<void()>& contents, std::optional<Color> fill) {
  PanelOptions o;
  o.fill = fill;
  o.separator_line = false;
  // The id is fixed, so no other panel may be called "central"; panel_rect("central") finds this
  // one.
  panel("central", Side::Center, o, contents);
}

std::optional<Rect> panel_rect(std::string_view id) {
  auto& n = detail::ctx().numbers;
  const auto x0 = n.find(memory_id(id, "x0"));
  // panel() writes all four numbers together, so finding x0 proves the rest exist and the lookups
  // below insert nothing. The answer is the last rectangle drawn, even if the panel has since
  // gone.
  if (x0 == n.end()) return std::nullopt;
  return Rect{{x0->second, n[memory_id(id, "y0")]}, {n[memory_id(id, "x1")], n[memory_id(id, "y1")]}};
}

}  // namespace tirna::platform::ui
