#pragma once
// Rich text: runs of text, each in its own format (face, size, colour, a background for code, a
// spoiler cover), and inline pictures, wrapped at a width. A layout is measured without drawing,
// so callers can cache heights (keyed with `fonts_generation`).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/fonts.hpp"
#include "tirna/platform/ui/geometry.hpp"
#include "tirna/platform/ui/texture.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {

struct TextFormat {
  Face face = Face::Regular;
  float size = 0;               // points; 0 takes the body size
  std::optional<Color> color;   // the style's text colour when absent
  Color background = transparent;
  bool underline = false;
  bool strikethrough = false;
  bool spoiler = false;         // covered until clicked
  friend bool operator==(const TextFormat&, const TextFormat&) = default;
};

class TextJob {
 public:
  struct Section {
    std::size_t begin = 0;  // byte range in text()
    std::size_t end = 0;
    TextFormat format;
    TextureId image;        // an inline picture instead of text
    Vec2 image_size;
  };

  void append(std::string_view text, const TextFormat& format);
  void append_image(TextureId texture, Vec2 size);
  const std::string& text() const { return text_; }
  const std::vector<Section>& sections() const { return sections_; }

 private:
  std::string text_;
  std::vector<Section> sections_;
};

struct TextLayout {
  struct Piece {
    int section = 0;
    std::size_t begin = 0;  // byte range in the job's text
    std::size_t end = 0;
    Vec2 position;          // top left, from the layout's origin
    Vec2 size;
  };
  Vec2 size;
  int lines = 0;
  std::vector<Piece> pieces;
  std::uint64_t fonts_generation = 0;
};

// Lays the job out at `wrap_width` points (infinite: no wrapping); draws nothing.
TextLayout layout_text(const TextJob& job, float wrap_width);

struct RichTextResponse : Response {
  int clicked_section = -1;
};

// A section a screen reader is shown as a button of its own (a covered spoiler), with its label;
// activating it counts as a click on the section.
struct SectionButton {
  std::size_t section = 0;
  std::string_view label;
};

// Lays out, places and draws the job (wrapping at the room left when `wrap_width` is 0). A click
// on a covered spoiler uncovers it for as long as the widget of `id` is drawn.
RichTextResponse rich_text(std::string_view id, const TextJob& job, float wrap_width = 0,
                           std::span<const SectionButton> buttons = {});

}  // namespace tirna::platform::ui
