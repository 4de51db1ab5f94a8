#pragma once
// Panels take strips off the screen's edges in the order they are drawn: the first one drawn takes
// the outer place. The central panel fills what is left. A resizable panel is dragged at its inner
// edge and remembers its size.

#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/geometry.hpp"

namespace tirna::platform::ui {

struct PanelOptions {
  float default_size = 200;  // width of a side panel, least height of a top or bottom one
  float min_size = 0;
  float max_size = std::numeric_limits<float>::infinity();
  bool resizable = false;
  std::optional<Color> fill;        // the style's panel fill when absent
  std::optional<Margins> margins;   // the style's window margin when absent
  bool separator_line = true;       // a line along the inner edge
};

// A top or bottom panel is as tall as its contents, at least `default_size`.
void left_panel(std::string_view id, const PanelOptions& options, const std::function<void()>& contents);
void right_panel(std::string_view id, const PanelOptions& options, const std::function<void()>& contents);
void top_panel(std::string_view id, const PanelOptions& options, const std::function<void()>& contents);
void bottom_panel(std::string_view id, const PanelOptions& options, const std::function<void()>& contents);
void central_panel(const std::function<void()>& contents, std::optional<Color> fill = std::nullopt);

// The rectangle the panel of `id` took in the last frame it was drawn.
std::optional<Rect> panel_rect(std::string_view id);

}  // namespace tirna::platform::ui
