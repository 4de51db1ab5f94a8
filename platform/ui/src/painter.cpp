/*
 * Draws shapes, text and images into an ImGui draw list, taking points and converting them to
 * pixels on the way. window() picks the list of whichever window is current, so it has to be
 * called between that window's Begin and End. Both rectangle methods build their outline with the
 * same helper, and text() and text_size() choose their font the same way, so measured and drawn
 * text agree. Later calls paint over earlier ones, and each push_clip() needs its pop_clip().
 */
#include "tirna/platform/ui/painter.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <numbers>
#include <vector>

#include "context.hpp"

namespace tirna::platform::ui {
namespace {

ImDrawList* list_of(void* p) { return static_cast<ImDrawList*>(p); }

// The outline of a rectangle whose corners each have their own radius.
void rounded_path(ImDrawList* list, ImVec2 min, ImVec2 max, Corners r) {
  // No radius may exceed half the shorter side, or neighbouring corners would overlap: a 100 by 20
  // pixel rectangle allows at most 10. The lower bound of zero keeps the clamp below valid for an
  // inverted rectangle.
  const float limit = std::max(0.0f, std::min(max.x - min.x, max.y - min.y) * 0.5f);
  const auto radius = [&](float v) { return std::clamp(detail::px(v), 0.0f, limit); };
  const float nw = radius(r.nw), ne = radius(r.ne), sw = radius(r.sw), se = radius(r.se);
  constexpr float pi = std::numbers::pi_v<float>;
  // Angles run clockwise on screen because y points down: 0 is right, half pi is down and pi is
  // left. Each rounded corner sweeps a quarter turn from its starting angle.
  const auto corner = [&](ImVec2 center, float rad, float from, ImVec2 square) {
    if (rad > 0) {
      list->PathArcTo(center, rad, from, from + pi * 0.5f, 0);
    } else {
      list->PathLineTo(square);
    }
  };
  // The corners follow clockwise from the top left, so each ends where the next edge begins.
  // Another order would make the outline cross itself.
  corner(ImVec2(min.x + nw, min.y + nw), nw, pi, min);
  corner(ImVec2(max.x - ne, min.y + ne), ne, pi * 1.5f, ImVec2(max.x, min.y));
  corner(ImVec2(max.x - se, max.y - se), se, 0, max);
  corner(ImVec2(min.x + sw, max.y - sw), sw, pi * 0.5f, ImVec2(min.x, max.y));
}

}  // namespace

Painter Painter::window() { return Painter(ImGui::GetWindowDrawList()); }
Painter Painter::foreground() { return Painter(ImGui::GetForegroundDrawList()); }

void Painter::rect_filled(Rect rect, Color color, Corners radius) const {
  // Leaves before any path is built. Points added without a fill or stroke would stay in the list
  // and become part of the next shape.
  if (color.a == 0) return;
  rounded_path(list_of(list_), detail::px(rect.min), detail::px(rect.max), radius);
  list_of(list_)->PathFillConvex(detail::im_color(color));
}

void Painter::rect_stroke(Rect rect, Color color, float width, Corners radius) const {
  if (color.a == 0 || width <= 0) return;
  rounded_path(list_of(list_), detail::px(rect.min), detail::px(rect.max), radius);
  // The closed flag draws the last edge back to the start. The stroke is centred on the outline,
  // so a width of 2 reaches 1 point outside the rectangle.
  list_of(list_)->PathStroke(detail::im_color(color), ImDrawFlags_Closed, detail::px(width));
}

void Painter::circle_filled(Vec2 center, float radius, Color color) const {
  // The 0 lets ImGui choose the number of segments from the radius.
  list_of(list_)->AddCircleFilled(detail::px(center), detail::px(radius), detail::im_color(color), 0);
}

void Painter::circle_stroke(Vec2 center, float radius, Color color, float width) const {
  list_of(list_)->AddCircle(detail::px(center), detail::px(radius), detail::im_color(color), 0, detail::px(width));
}

void Painter::line(Vec2 from, Vec2 to, Color color, float width) const {
  list_of(list_)->AddLine(detail::px(from), detail::px(to), detail::im_color(color), detail::px(width));
}

void Painter::polyline(std::span<const Vec2> points, Color color, float width, bool closed) const {
  if (points.size() < 2 || width <= 0 || color.a == 0) return;
  std::vector<ImVec2> pixels;
  pixels.reserve(points.size());
  for (Vec2 p : points) pixels.push_back(detail::px(p));
  list_of(list_)->AddPolyline(pixels.data(), int(pixels.size()), detail::im_color(color),
                              closed ? ImDrawFlags_Closed : ImDrawFlags_None, detail::px(width));
}

void Painter::convex_filled(std::span<const Vec2> points, Color color) const {
  // Fewer than three points enclose no area. The outline must be convex, since ImGui fills it
  // without checking.
  if (points.size() < 3 || color.a == 0) return;
  std::vector<ImVec2> pixels;
  pixels.reserve(points.size());
  for (Vec2 p : points) pixels.push_back(detail::px(p));
  list_of(list_)->AddConvexPolyFilled(pixels.data(), int(pixels.size()), detail::im_color(color));
}

void Painter::text(Vec2 position, std::string_view text, Color color, float size, Face face) const {
  detail::Context& c = detail::ctx();
  c.fonts.note(text);
  const float pixels = detail::px(size);
  // The font is requested at its pixel size, so at two pixels per point a 14 point text uses a 28
  // pixel font and is not stretched.
  ImFont* font = c.fonts.font(face, pixels);
  list_of(list_)->AddText(font, pixels, detail::px(position), detail::im_color(color), text.data(), text.data() + text.size());
}

Vec2 Painter::text_size(std::string_view text, float size, Face face) const {
  detail::Context& c = detail::ctx();
  c.fonts.note(text);
  const float pixels = detail::px(size);
  ImFont* font = c.fonts.font(face, pixels);
  // FLT_MAX and a wrap width of 0 mean no limit and no wrapping, so only line breaks in the text
  // add height. The result goes back to points for the caller's layout.
  return detail::pt(font->CalcTextSizeA(pixels, FLT_MAX, 0, text.data(), text.data() + text.size()));
}

void Painter::image(TextureId texture, Rect rect, float radius, Color tint) const {
  if (!texture) return;
  const auto id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.value));
  list_of(list_)->AddImageRounded(id, detail::px(rect.min), detail::px(rect.max), ImVec2(0, 0), ImVec2(1, 1),
                                  detail::im_color(tint), detail::px(radius));
}

void Painter::push_clip(Rect rect) const {
  // The true intersects with the clip already in force, so a nested clip can only narrow the area.
  list_of(list_)->PushClipRect(detail::px(rect.min), detail::px(rect.max), true);
}

void Painter::pop_clip() const { list_of(list_)->PopClipRect(); }

bool Painter::visible(Rect rect) const {
  const ImVec2 clip_min = list_of(list_)->GetClipRectMin(), clip_max = list_of(list_)->GetClipRectMax();
  const ImVec2 min = detail::px(rect.min), max = detail::px(rect.max);
  // The comparisons are strict, so merely touching does not count: with a clip ending at x = 100,
  // a rectangle starting at 100 is not visible.
  return max.x > clip_min.x && max.y > clip_min.y && min.x < clip_max.x && min.y < clip_max.y;
}

}  // namespace tirna::platform::ui
