/*
 * Lays out text of mixed formats with inline images, and draws it as one widget whose sections can
 * be clicked, hidden as spoilers or offered as buttons. A job gathers sections over one shared
 * string; they are split into measured atoms, the atoms into lines, and each line into pieces of a
 * single section. Layout works in points, and pixels appear where fonts are measured and ImGui is
 * called. Revealed spoilers are remembered in the kit's context, keyed by widget and section, so a
 * caller may rebuild the job for each frame as long as the id and the section order stay the same.
 */
#include "tirna/platform/ui/text.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "utf8.hpp"
#include "widget_support.hpp"

namespace tirna::platform::ui {

// Sections are consecutive byte ranges of the shared text: "ab" then "cd" gives 0..2 and 2..4.
// Empty text adds no section, so it does not use up a section number.
void TextJob::append(std::string_view text, const TextFormat& format) {
  if (text.empty()) return;
  const std::size_t begin = text_.size();
  text_.append(text);
  sections_.push_back({begin, text_.size(), format, {}, {}});
}

// Takes no bytes: begin and end both lie at the current end of the text, and the texture is what
// marks the section as an image.
void TextJob::append_image(TextureId texture, Vec2 size) {
  sections_.push_back({text_.size(), text_.size(), {}, texture, size});
}

namespace {

// The smallest unit the line breaker moves: one decoded character or one image.
struct Atom {
  int section = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  float advance = 0;  // points
  float height = 0;
  float ascent = 0;
  bool space = false;
  bool newline = false;
};

float format_size(const TextFormat& f, const detail::Context& c) {
  return f.size > 0 ? f.size : c.style().text_size(TextStyle::Body);
}

std::vector<Atom> atoms_of(const TextJob& job) {
  detail::Context& c = detail::ctx();
  std::vector<Atom> atoms;
  const std::string& text = job.text();
  for (int s = 0; s < int(job.sections().size()); ++s) {
    const auto& section = job.sections()[std::size_t(s)];
    if (section.image) {
      // An image has no baseline of its own, so four fifths of it are set above the line's: 16 of
      // 20 points.
      atoms.push_back({s, section.begin, section.end, section.image_size.x, section.image_size.y,
                       section.image_size.y * 0.8f, false, false});
      continue;
    }
    const float size = format_size(section.format, c);
    const float pixels = detail::px(size);
    ImFont* font = c.fonts.font(section.format.face, pixels);
    // Bridges the size the font was baked at and the size wanted, so metrics come out right even
    // when they differ.
    const float scale = pixels / font->FontSize;
    const float ascent = detail::pt(font->Ascent * scale);
    for (std::size_t i = section.begin; i < section.end;) {
      const std::size_t begin = i;
      // Advances `i` past the character. The view starts at the text's beginning to keep positions
      // absolute, and ends with the section so that decoding cannot run into the next one.
      const char32_t ch = detail::decode_utf8(std::string_view(text).substr(0, section.end), i);
      if (ch >= 0x80) c.fonts.note_codepoint(ch);
      Atom atom{s, begin, i, 0, size, ascent, ch == ' ' || ch == '\t', ch == '\n'};
      // Newlines and carriage returns stay as atoms without width, so the byte ranges have no
      // gaps.
      if (!atom.newline && ch != '\r') atom.advance = detail::pt(font->FindGlyph(ImWchar(ch))->AdvanceX * scale);
      atoms.push_back(atom);
    }
  }
  return atoms;
}

}  // namespace

TextLayout layout_text(const TextJob& job, float wrap_width) {
  TextLayout layout;
  layout.fonts_generation = detail::ctx().fonts.generation();
  const std::vector<Atom> atoms = atoms_of(job);
  // With no limit given, lines end at newlines alone.
  const float wrap = wrap_width > 0 ? wrap_width : std::numeric_limits<float>::infinity();
  // Greedy line breaking: after a space when the next word does not fit, inside a word only when
  // the word alone is wider than the line.
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  // Here `start` and `last_break` are atom indices, not byte positions.
  std::size_t start = 0;
  std::size_t last_break = 0;
  float x = 0;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const Atom& a = atoms[i];
    if (a.newline) {
      // The newline atom stays with the line it ends, which gives an otherwise empty line the
      // height of its format.
      lines.push_back({start, i + 1});
      start = last_break = i + 1;
      x = 0;
      continue;
    }
    // A space never forces a break, so trailing spaces may hang over the edge. The test on `start`
    // guarantees each line at least one atom, however narrow the width.
    if (!a.space && x + a.advance > wrap && i > start) {
      const std::size_t end = last_break > start ? last_break : i;
      lines.push_back({start, end});
      start = last_break = end;
      x = 0;
      // Atoms behind the break move to the new line, so their width is added up again. With width
      // 50 and 10 per character, "aaa bbb" overflows at the second b: the line is 0..4 and x
      // restarts at 10 for the first b.
      for (std::size_t k = start; k < i; ++k) x += atoms[k].advance;
    }
    x += a.advance;
    if (a.space) last_break = i + 1;
  }
  // An empty job still yields one line, while a newline at the very end opens no further one.
  if (start < atoms.size() || lines.empty()) lines.push_back({start, atoms.size()});

  float y = 0;
  const float body = format_size({}, detail::ctx());
  for (const auto& [first, last] : lines) {
    float ascent = 0;
    float height = 0;
    for (std::size_t i = first; i < last; ++i) {
      ascent = std::max(ascent, atoms[i].ascent);
      height = std::max(height, atoms[i].height);
    }
    if (height == 0) height = body;  // an empty line keeps the body text's height
    float line_x = 0;
    float visible_width = 0;
    for (std::size_t i = first; i < last;) {
      const Atom& a = atoms[i];
      if (a.newline) {
        ++i;
        continue;
      }
      TextLayout::Piece piece;
      piece.section = a.section;
      piece.begin = a.begin;
      // Lines the pieces up on a common baseline: with ascents of 16 and 10, the smaller text
      // starts 6 points lower.
      piece.position = {line_x, y + (ascent - a.ascent)};
      float width = 0;
      std::size_t k = i;
      for (; k < last && atoms[k].section == a.section && !atoms[k].newline; ++k) {
        width += atoms[k].advance;
        // Trailing spaces count in the piece's own size but not in the width of the layout.
        if (!atoms[k].space) visible_width = line_x + width;
      }
      piece.end = atoms[k - 1].end;
      piece.size = {width, a.height};
      line_x += width;
      layout.pieces.push_back(piece);
      i = k;
    }
    layout.size.x = std::max(layout.size.x, visible_width);
    y += height;
  }
  layout.size.y = y;
  layout.lines = int(lines.size());
  return layout;
}

RichTextResponse rich_text(std::string_view id, const TextJob& job, float wrap_width,
                           std::span<const SectionButton> buttons) {
  detail::before_item();
  detail::Context& c = detail::ctx();
  // Never below 1, because layout_text takes 0 as no limit at all.
  const float wrap = wrap_width > 0 ? wrap_width : std::max(1.0f, available_size().x);
  const TextLayout layout = layout_text(job, wrap);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const std::string name(id);
  const ImGuiID widget = detail::id_of(name);
  // ImGui does not accept a button without area, hence the minimum of one pixel each way.
  ImGui::InvisibleButton(name.c_str(), ImVec2(std::max(1.0f, detail::px(layout.size.x)), std::max(1.0f, detail::px(layout.size.y))));
  RichTextResponse response;
  static_cast<Response&>(response) = detail::last_item_response();
  // True when the button is released over the widget after being pressed on it.
  const bool clicked = ImGui::IsItemDeactivated() && response.hovered;

  const Vec2 at = detail::pt(origin);
  const Painter painter = Painter::window();
  const StyleRecord& s = c.style();
  // Widened before the shift: the widget's 32-bit id fills the upper half and the section number
  // the lower, so two sections never share a key.
  const auto reveal_key = [&](int section) { return (std::uint64_t(widget) << 32) | std::uint32_t(section); };
  const Vec2 mouse = detail::pt(ImGui::GetIO().MousePos);
  std::string visible;
  std::vector<std::optional<Rect>> section_rects(job.sections().size());  // where each begins
  int last_section = -1;
  for (const auto& piece : layout.pieces) {
    const auto& section = job.sections()[std::size_t(piece.section)];
    const Rect rect = Rect::from_size(at + piece.position, piece.size);
    if (clicked && rect.contains(mouse)) response.clicked_section = piece.section;
    if (section.image) {
      painter.image(section.image, rect);
      continue;
    }
    const TextFormat& f = section.format;
    const bool covered = f.spoiler && !c.flags.contains(reveal_key(piece.section));
    const std::string_view text = std::string_view(job.text()).substr(piece.begin, piece.end - piece.begin);
    // Adds the placeholder once for each run of pieces of a section, even when it wraps over
    // several lines. The hidden text itself is kept out of the recorded label.
    if (piece.section != last_section) {
      visible += covered ? std::string_view("▒▒▒") : std::string_view();
    }
    auto& section_rect = section_rects[std::size_t(piece.section)];
    // Keeps the first piece, so a button on a wrapped section is placed where the section begins.
    if (!section_rect) section_rect = rect;
    if (!covered) visible += text;
    last_section = piece.section;
    if (f.background.a != 0) painter.rect_filled(rect, f.background, Corners::all(2));
    // The text is not painted at all under the cover.
    if (covered) {
      painter.rect_filled(rect, s.weak_text, Corners::all(3));
      if (response.hovered && rect.contains(mouse)) set_cursor(Cursor::Hand);
      continue;
    }
    const float size = format_size(f, c);
    painter.text(rect.min, text, f.color ? *f.color : s.text(), size, f.face);
    const Color line_color = f.color ? *f.color : s.text();
    if (f.underline) painter.line({rect.min.x, rect.max.y - 1}, {rect.max.x, rect.max.y - 1}, line_color, 1);
    if (f.strikethrough) painter.line({rect.min.x, rect.center().y}, {rect.max.x, rect.center().y}, line_color, 1);
  }
  response.clicked = clicked;
  detail::record_label(visible, Role::Text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  for (const SectionButton& button : buttons) {
    // Passes over a number beyond the job and a section without a rectangle, such as an image or
    // one of newlines alone.
    if (button.section >= section_rects.size() || !section_rects[button.section]) continue;
    const Rect& rect = *section_rects[button.section];
    // Seeded with the widget's id, so the same section number in two texts gives different
    // buttons.
    const ImGuiID button_id = ImHashData(&button.section, sizeof button.section, widget);
    // Activations arrive through the shell's access queue and are treated as a click on the
    // section, without the pointer.
    const bool activated = c.activations.contains(button_id);
    if (activated) {
      response.clicked = true;
      response.clicked_section = int(button.section);
    }
    const int label =
        detail::record_label(button.label, Role::Button, detail::px(rect.min), detail::px(rect.max), true, false, button_id);
    if (activated) c.labels[std::size_t(label)].event = AccessEvent::Click;
  }
  if (response.clicked_section >= 0) {
    const auto& section = job.sections()[std::size_t(response.clicked_section)];
    // Comes after drawing, so the cover is still shown in this frame and the text appears from the
    // next one. Later clicks leave it revealed.
    if (section.format.spoiler) c.flags.insert(reveal_key(response.clicked_section));
  }
  return response;
}

}  // namespace tirna::platform::ui
