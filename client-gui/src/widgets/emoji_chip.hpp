#pragma once
// A button showing an emoji, from its built-in picture at 16 × 16 when there is one (else as
// text), with a count after it when given: the reaction chips and the menu's quick reactions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "textures/builtin_emoji.hpp"
#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/geometry.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

struct EmojiChipLook {
  std::optional<platform::ui::Color> fill;  // the same at rest, hovered and pressed; none: the theme's
  float radius = 2;
  bool selected = false;
};

// What the chip says to a screen reader and how it is found: the emoji, then the count.
std::string emoji_chip_label(std::string_view emoji, std::optional<std::size_t> count);

platform::ui::Vec2 emoji_chip_size(EmojiTextures& textures, std::string_view emoji, std::optional<std::size_t> count);

platform::ui::Response emoji_chip(EmojiTextures& textures, std::string_view id, std::string_view emoji,
                                  std::optional<std::size_t> count, const EmojiChipLook& look = {});

}  // namespace tirna::gui
