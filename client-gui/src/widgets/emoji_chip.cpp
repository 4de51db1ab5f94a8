/*
 * Measures and draws a clickable chip with an emoji and an optional count. content_of chooses
 * between a picture with the count as text and a single text for both, size_of computes the size,
 * and emoji_chip paints inside the area it gets for that size. emoji_chip_size takes the same
 * first two steps, so it agrees with what is drawn; either call may add a texture to the cache.
 */
#include "widgets/emoji_chip.hpp"

#include <algorithm>

#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {

constexpr float kPicture = 16;

struct ChipContent {
  // Points into the EmojiTextures map and is valid only while that entry exists.
  const NamedTexture* picture = nullptr;
  std::string text;  // after the picture, or all of it without one
};

ChipContent content_of(EmojiTextures& textures, std::string_view emoji, std::optional<std::size_t> count) {
  ChipContent content{decode_builtin_emoji(textures, emoji), {}};
  if (content.picture) {
    if (count) content.text = std::to_string(*count);
  } else {
    content.text = emoji_chip_label(emoji, count);
  }
  return content;
}

// Measuring and drawing both take the size from here; with different sizes the text would no
// longer fit its chip.
float text_size() { return ui::style().text_size(ui::TextStyle::Button); }

ui::Vec2 size_of(const ChipContent& content) {
  const ui::Vec2 padding = ui::style().button_padding;
  const ui::Vec2 text = content.text.empty() ? ui::Vec2{} : ui::Painter::window().text_size(content.text, text_size());
  // The gap is needed only between two things: a picture with a count 8 wide takes 16 + 3 + 8 = 27
  // before padding, a picture alone 16.
  const float gap = content.picture && !content.text.empty() ? 3 : 0;
  const float width = (content.picture ? kPicture : 0) + gap + text.x;
  const float height = std::max(content.picture ? kPicture : 0, text.y);
  return {width + 2 * padding.x, height + 2 * padding.y};
}

}  // namespace

std::string emoji_chip_label(std::string_view emoji, std::optional<std::size_t> count) {
  std::string label(emoji);
  if (count) label += " " + std::to_string(*count);
  return label;
}

ui::Vec2 emoji_chip_size(EmojiTextures& textures, std::string_view emoji, std::optional<std::size_t> count) {
  return size_of(content_of(textures, emoji, count));
}

ui::Response emoji_chip(EmojiTextures& textures, std::string_view id, std::string_view emoji,
                        std::optional<std::size_t> count, const EmojiChipLook& look) {
  const ChipContent content = content_of(textures, emoji, count);
  const ui::StyleRecord& style = ui::style();
  // Set before hit_area so that it applies to that widget. It carries the emoji's text even when
  // the chip shows a picture.
  ui::set_next_accessible_label(emoji_chip_label(emoji, count));
  // Comes before the painting because its response supplies the rectangle to fill and the hover
  // state.
  const ui::Response r = ui::hit_area(id, size_of(content), look.selected);
  const ui::Painter painter = ui::Painter::window();
  ui::Color fill = style.inactive.weak_bg_fill;
  // The first match wins: a fill from the caller hides both selection and hover, and selection
  // hides hover.
  if (look.fill) fill = *look.fill;
  else if (look.selected) fill = style.selection_bg;
  else if (r.hovered) fill = style.hovered.weak_bg_fill;
  painter.rect_filled(r.rect, fill, ui::Corners::all(look.radius));
  float x = r.rect.min.x + style.button_padding.x;
  if (content.picture) {
    const float top = r.rect.center().y - kPicture / 2;
    painter.image(content.picture->texture.id(), ui::Rect{{x, top}, {x + kPicture, top + kPicture}});
    // The 3 is the gap counted in size_of; the two have to change together.
    x += kPicture + 3;
  }
  if (!content.text.empty()) {
    const ui::Vec2 text = painter.text_size(content.text, text_size());
    // The selection's text colour goes with the selection's background, so a chip with a fill of
    // its own keeps the ordinary text colour.
    const ui::Color colour = look.selected && !look.fill ? style.selection_stroke : style.text();
    painter.text({x, r.rect.center().y - text.y / 2}, content.text, colour, text_size());
  }
  if (r.hovered) ui::set_cursor(ui::Cursor::Hand);
  return r;
}

}  // namespace tirna::gui
