#pragma once
// The reactions under a bubble: one chip per quick reaction somebody gave, with its count, filled
// brighter when the user is among those who gave it.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "chat/bubble_action.hpp"
#include "profiles/palettes.hpp"
#include "textures/builtin_emoji.hpp"
#include "tirna/platform/ui/color.hpp"

namespace tirna::gui {

// The chip's fill: palette colours 3 and 11 dimmed for the user's own reaction (in their own
// bubble and in others'), colours 10 and 9 for the others'.
platform::ui::Color reaction_chip_fill(const Palette& palette, bool mine, bool own_bubble);

// The bar's width with every chip on one line; 0 when it shows none.
float reaction_bar_width(EmojiTextures& textures, const std::map<std::string, UuidSet>* reactions, const Uuid& own_id);

// Draws the bar `room` wide, its chips going on to another line where the room ends; gives the
// emoji of the chip clicked.
std::optional<std::string> reaction_bar(EmojiTextures& textures, std::string_view id, const std::map<std::string, UuidSet>* reactions,
                                        const Uuid& own_id, bool own_bubble, const Palette& palette,
                                        float room);

}  // namespace tirna::gui
