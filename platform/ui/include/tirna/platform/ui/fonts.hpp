#pragma once
// The font set: one Debian font family (regular, bold, oblique) and its monospace face for Latin,
// Cyrillic and the symbols, with colour emoji from Noto Color Emoji merged into every face. Each
// face is baked at the pixel sizes text asks for; a glyph or a size met for the first time is
// added before the next frame, so the first frame that shows it may draw it from a neighbouring
// size and asks for one more frame.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tirna::platform::ui {

enum class Face : std::uint8_t { Regular, Bold, Oblique, Mono };

// The font files; the defaults are where Debian's packages put them.
struct FontFiles {
  std::filesystem::path regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::filesystem::path bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  std::filesystem::path oblique = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf";
  std::filesystem::path mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  std::filesystem::path emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
};

// Makes the glyphs of `text` available from the next frame (the catalogue's texts at start-up,
// say); text drawn through the kit is noted by itself.
void note_text(std::string_view text);

// Points to pixels. The one place a scale change goes through: the style records are scaled and
// the fonts rebuilt before the next frame.
void set_ui_scale(float pixels_per_point);
float ui_scale();

// Changes whenever the fonts were rebuilt: part of the key of cached text measurements.
std::uint64_t fonts_generation();

}  // namespace tirna::platform::ui
