/*
 * Draws wrapped text that can be marked with the mouse and copied with Ctrl+C. Text is first cut
 * into byte ranges, one per line, and both public functions take them from the same breaker with
 * the same font and width, so lines counted ahead match the lines drawn. The marking lives in the
 * kit's context and not in the widget: one anchor, one caret and the id of the owner, so a press
 * in one text takes it from another. Each call updates the marking from the mouse before it copies
 * or paints, so both see the current frame's state.
 */
#include "tirna/platform/ui/selectable_text.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <tuple>

#include "tirna/platform/ui/frame.hpp"
#include "widget_support.hpp"

namespace tirna::platform::ui {
namespace {

// Shared by line breaking and word picking, so a double click ends a word where a line may break.
// A carriage return does not count.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Half open. Spaces and the newline swallowed at a break belong to no line, so one line's end may
// lie before the next one's begin.
struct Line {
  std::size_t begin = 0;  // byte range in the text
  std::size_t end = 0;
};

// Breaks at spaces as ImGui's wrapped text does; a word wider than the width is broken inside.
std::vector<Line> break_lines(std::string_view text, const ImFont& font, float pixels, float width) {
  std::vector<Line> lines;
  const char* const start = text.data();
  const char* const end = start + text.size();
  // ImGui's wrap function takes a factor on the font's baked size, not a pixel size.
  const float scale = pixels / font.FontSize;
  const char* s = start;
  while (s < end) {
    const char* wrap = font.CalcWordWrapPositionA(scale, s, end, width);
    if (wrap == s) {  // not even one character fits: it takes the line alone
      unsigned int c = 0;
      // At least one byte is consumed, or the outer loop would never move on.
      wrap = s + std::max(1, ImTextCharFromUtf8(&c, s, end));
    }
    lines.push_back({std::size_t(s - start), std::size_t(wrap - start)});
    s = wrap;
    // Swallows the blanks at the break, so the next line does not start with them, but stops after
    // one newline, leaving a second one for the next pass. "ab cd" broken at the space gives 0..2
    // and 3..5; byte 2 is in neither.
    while (s < end && is_space(*s)) {
      const bool newline = *s == '\n';
      ++s;
      if (newline) break;
    }
  }
  return lines;
}

// Measured as one unwrapped run: FLT_MAX lifts the width limit and a wrap width of 0 turns
// wrapping off.
float text_width(const ImFont& font, float pixels, std::string_view text) {
  return font.CalcTextSizeA(pixels, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// The character boundary of the line nearest to `x` pixels from its left.
std::size_t boundary_at(std::string_view text, Line line, const ImFont& font, float pixels, float x) {
  std::size_t best = line.begin;
  float best_distance = std::abs(x);
  for (std::size_t at = line.begin; at < line.end;) {
    unsigned int c = 0;
    // Steps by whole characters, so the result never falls inside a UTF-8 sequence.
    at += std::size_t(std::max(1, ImTextCharFromUtf8(&c, text.data() + at, text.data() + line.end)));
    const float distance = std::abs(x - text_width(font, pixels, text.substr(line.begin, at - line.begin)));
    // A tie keeps the earlier boundary. With characters 10 pixels wide and x = 14 the distances
    // are 14, 4, 6, so the caret lands after the first character.
    if (distance < best_distance) {
      best_distance = distance;
      best = at;
    }
  }
  return best;
}

// The word (run without spaces) around `at`.
std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t at) {
  // With `at` just behind a word, that word is taken: in "ab cd", 2 gives 0..2. Between two spaces
  // the range is empty.
  std::size_t begin = at, end = at;
  while (begin > 0 && !is_space(text[begin - 1])) --begin;
  while (end < text.size() && !is_space(text[end])) ++end;
  return {begin, end};
}

}  // namespace

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> wrapped_lines(std::string_view text, const TextLook& look, float wrap_width) {
  detail::ctx().fonts.note(text);
  detail::FontScope font(look.face, detail::look_size(look));
  std::vector<std::string_view> out;
  for (const Line& line : break_lines(text, *ImGui::GetFont(), font.pixels(), detail::px(wrap_width)))
    out.push_back(text.substr(line.begin, line.end - line.begin));
  return out;
}

Response selectable_text(std::string_view id, std::string_view text, const TextLook& look, float wrap_width) {
  detail::before_item();
  detail::Context& c = detail::ctx();
  c.fonts.note(text);
  detail::FontScope scope(look.face, detail::look_size(look));
  const ImFont& font = *ImGui::GetFont();
  const float pixels = scope.pixels();
  const std::vector<Line> lines = break_lines(text, font, pixels, detail::px(wrap_width));
  float widest = 0;
  for (const Line& line : lines) widest = std::max(widest, text_width(font, pixels, text.substr(line.begin, line.end - line.begin)));
  const float line_height = pixels;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // An empty text still takes up one row.
  const ImRect box(min, ImVec2(min.x + widest, min.y + line_height * float(std::max<std::size_t>(lines.size(), 1))));
  const ImGuiID widget = detail::id_of(id);
  ImGui::ItemSize(box);
  // Space has been reserved by ItemSize, so a clipped text keeps its place in the layout while
  // input, copying and drawing are skipped.
  if (!ImGui::ItemAdd(box, widget)) return detail::last_item_response();
  bool hovered = false, held = false;
  // Reports the press when the button goes down, so the anchor is set where a drag begins.
  const bool pressed = ImGui::ButtonBehavior(box, widget, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);

  // Where the pointer is, as a byte position of the text.
  const auto position_at_mouse = [&] {
    if (lines.empty()) return std::size_t(0);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The clamp keeps the index valid; a pointer above or below the box goes to the start or end
    // of the text whatever its x.
    const int row = std::clamp(int(std::floor((mouse.y - min.y) / line_height)), 0, int(lines.size()) - 1);
    if (mouse.y < min.y) return std::size_t(0);
    if (mouse.y >= box.Max.y) return text.size();
    return boundary_at(text, lines[std::size_t(row)], font, pixels, mouse.x - min.x);
  };
  auto& selection = c.text_selection;
  if (pressed) {
    const std::size_t at = position_at_mouse();
    const int clicks = ImGui::GetMouseClickedCount(ImGuiMouseButton_Left);
    selection.owner = widget;
    if (clicks >= 3) {
      selection.anchor = 0;
      selection.caret = text.size();
    } else if (clicks == 2) {
      std::tie(selection.anchor, selection.caret) = word_at(text, at);
    } else {
      // Both ends equal means nothing is marked, so a single click clears an earlier marking.
      selection.anchor = selection.caret = at;
    }
  } else if (held && selection.owner == widget && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    // The anchor stays put, so the caret may end up before it. ImGui's drag threshold keeps a
    // slight tremble from spoiling a word just picked.
    selection.caret = position_at_mouse();
  } else if (selection.owner == widget && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !hovered) {
    selection = {};  // a click elsewhere lets the marking go
  }
  const bool owned = selection.owner == widget;
  // Puts the ends in order and cuts them to the text, which may have become shorter since. Anchor
  // 8 and caret 3 on a text now 5 long give 3..5.
  const std::size_t from = owned ? std::min({selection.anchor, selection.caret, text.size()}) : 0;
  const std::size_t to = owned ? std::min(std::max(selection.anchor, selection.caret), text.size()) : 0;
  if (from < to && modifiers().ctrl && key_pressed(Key::C))
    ImGui::SetClipboardText(std::string(text.substr(from, to - from)).c_str());

  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 colour = detail::im_color(detail::look_color(look));
  const ImU32 marked = detail::im_color(c.style().selection_bg);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line line = lines[i];
    const ImVec2 at(min.x, min.y + line_height * float(i));
    const std::size_t a = std::clamp(from, line.begin, line.end), b = std::clamp(to, line.begin, line.end);
    if (a < b) {
      const float x0 = text_width(font, pixels, text.substr(line.begin, a - line.begin));
      const float x1 = text_width(font, pixels, text.substr(line.begin, b - line.begin));
      // Added before the text, so the glyphs are painted over the bar.
      list->AddRectFilled(ImVec2(at.x + x0, at.y), ImVec2(at.x + x1, at.y + line_height), marked);
    }
    list->AddText(&font, pixels, at, colour, text.data() + line.begin, text.data() + line.end);
  }
  detail::record_item(text, Role::Text);
  Response r = detail::last_item_response();
  r.clicked = pressed;
  return r;
}

}  // namespace tirna::platform::ui
