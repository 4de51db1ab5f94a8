#pragma once
// Painting shapes, text and pictures into the current window, in points.

#include <span>
#include <string_view>

#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/fonts.hpp"
#include "tirna/platform/ui/geometry.hpp"
#include "tirna/platform/ui/texture.hpp"

namespace tirna::platform::ui {

class Painter {
 public:
  // Paints into the current window (clipped to it), or over every window.
  static Painter window();
  static Painter foreground();

  void rect_filled(Rect rect, Color color, Corners radius = {}) const;
  void rect_stroke(Rect rect, Color color, float width, Corners radius = {}) const;
  void circle_filled(Vec2 center, float radius, Color color) const;
  void circle_stroke(Vec2 center, float radius, Color color, float width) const;
  void line(Vec2 from, Vec2 to, Color color, float width) const;
  void polyline(std::span<const Vec2> points, Color color, float width, bool closed) const;
  // Fills a convex polygon given in either winding.
  void convex_filled(std::span<const Vec2> points, Color color) const;
  // `position` is the top left of the text's line.
  void text(Vec2 position, std::string_view text, Color color, float size, Face face = Face::Regular) const;
  Vec2 text_size(std::string_view text, float size, Face face = Face::Regular) const;
  void image(TextureId texture, Rect rect, float radius = 0, Color tint = white) const;
  void push_clip(Rect rect) const;
  void pop_clip() const;
  // Whether any of `rect` lies inside the current clip area (rows scrolled out of view do not).
  bool visible(Rect rect) const;

 private:
  explicit Painter(void* list) : list_(list) {}
  void* list_;
};

}  // namespace tirna::platform::ui
