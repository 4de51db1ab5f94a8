#pragma once
// Helpers the widgets share: fonts pushed at a size, the tone colours, rows, responses and ids.

#include <imgui.h>

#include <string_view>

#include "context.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui::detail {

// Pushes `face` at `points` for ImGui's own widgets; the nearest baked size is scaled until the
// exact one is baked.
class FontScope {
 public:
  FontScope(Face face, float points);
  ~FontScope();
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;
  float pixels() const { return pixels_; }

 private:
  ImFont* font_;
  float saved_scale_ = 1;
  float pixels_;
};

float look_size(const TextLook& look);
Color look_color(const TextLook& look);

// Called before each item: places it beside the last one inside `horizontal`.
void before_item();
// Items drawn by a widget's contents (a frame's, a column's) are laid out on their own.
void push_column();
void pop_column();

Response last_item_response();
ImGuiID id_of(std::string_view text);

}  // namespace tirna::platform::ui::detail
