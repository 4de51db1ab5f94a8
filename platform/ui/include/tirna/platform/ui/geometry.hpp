#pragma once
// Points, rectangles and corner radii of the kit, in the window's points.

namespace tirna::platform::ui {

struct Vec2 {
  float x = 0;
  float y = 0;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, float f) { return {a.x * f, a.y * f}; }
  friend bool operator==(Vec2, Vec2) = default;
};

struct Rect {
  Vec2 min;
  Vec2 max;
  static Rect from_size(Vec2 origin, Vec2 size) { return {origin, origin + size}; }
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  Vec2 size() const { return {width(), height()}; }
  Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  bool contains(Vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Corner radii, each its own: a quote bar rounds only its two left corners.
struct Corners {
  float nw = 0;
  float ne = 0;
  float sw = 0;
  float se = 0;
  static Corners all(float r) { return {r, r, r, r}; }
  static Corners left(float r) { return {r, 0, r, 0}; }
  static Corners right(float r) { return {0, r, 0, r}; }
  friend bool operator==(const Corners&, const Corners&) = default;
};

// Inner margins of a frame.
struct Margins {
  float left = 0;
  float right = 0;
  float top = 0;
  float bottom = 0;
  static Margins all(float m) { return {m, m, m, m}; }
};

}  // namespace tirna::platform::ui
