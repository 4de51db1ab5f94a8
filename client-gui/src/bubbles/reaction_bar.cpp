/*
 * Measures and draws the reaction chips under a bubble. The measuring and the drawing both take
 * their chips from reaction_chips and their widths from chip_widths, so the two agree for the same
 * reactions. A click is only reported to the caller; the reactions are not changed here.
 */
#include "bubbles/reaction_bar.hpp"

#include <vector>

#include "widgets/emoji_chip.hpp"
#include "widgets/wrapped_row.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {

constexpr float kSpacing = 4;
constexpr float kChipRadius = 10;

std::vector<float> chip_widths(EmojiTextures& textures, const std::vector<ReactionChip>& chips) {
  std::vector<float> widths;
  for (const ReactionChip& chip : chips) widths.push_back(emoji_chip_size(textures, chip.emoji, chip.count).x);
  return widths;
}

}  // namespace

ui::Color reaction_chip_fill(const Palette& palette, bool mine, bool own_bubble) {
  const auto& c = palette.colors;
  if (mine) return own_bubble ? ui::scaled(c[3], 0.35f) : ui::scaled(c[11], 0.55f);
  return own_bubble ? c[10] : c[9];
}

float reaction_bar_width(EmojiTextures& textures, const std::map<std::string, UuidSet>* reactions, const Uuid& own_id) {
  float width = 0;
  // The gap is added before a chip once something precedes it: widths 30, 40 and 20 give 30 + 44 +
  // 24 = 98.
  for (const float chip : chip_widths(textures, reaction_chips(reactions, own_id))) width += (width > 0 ? kSpacing : 0) + chip;
  return width;
}

std::optional<std::string> reaction_bar(EmojiTextures& textures, std::string_view id,
                                        const std::map<std::string, UuidSet>* reactions, const Uuid& own_id,
                                        bool own_bubble, const Palette& palette, float room) {
  const std::vector<ReactionChip> chips = reaction_chips(reactions, own_id);
  if (chips.empty()) return std::nullopt;
  std::optional<std::string> clicked;
  // The widths hold one entry per chip in the same order, so the index given to the lambda picks
  // the matching chip.
  wrapped_row(chip_widths(textures, chips), room, kSpacing, [&](std::size_t i) {
    const ReactionChip& chip = chips[i];
    EmojiChipLook look;
    look.fill = reaction_chip_fill(palette, chip.mine, own_bubble);
    look.radius = kChipRadius;
    // The emoji tells the chips of one bar apart, so id has to differ from bar to bar.
    const std::string chip_id = std::string(id) + "-reaction-" + std::string(chip.emoji);
    if (emoji_chip(textures, chip_id, chip.emoji, chip.count, look).clicked) clicked = std::string(chip.emoji);
  });
  return clicked;
}

}  // namespace tirna::gui
