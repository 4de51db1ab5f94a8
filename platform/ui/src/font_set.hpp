#pragma once
// The atlas of baked fonts behind fonts.hpp: which codepoints and which (face, pixel size) pairs it
// holds, what the frame met that it lacks, and the rebuild between frames that adds them.

#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "tirna/platform/ui/fonts.hpp"

namespace tirna::platform::ui::detail {

class EmojiSource;

class FontSet {
 public:
  // Reads the font files; touches neither ImGui nor the window, so any thread may build one.
  explicit FontSet(const FontFiles& files);
  ~FontSet();
  FontSet(FontSet&&) noexcept;
  FontSet& operator=(FontSet&&) = delete;

  // Notes the codepoints of `utf8`; those the atlas lacks are baked before the next frame.
  void note(std::string_view utf8);
  void note_codepoint(char32_t c);

  // The font to draw `face` at `pixel_size` with in this frame: the exact size when baked,
  // otherwise the nearest baked size of the face (and the exact one is baked for the next frame).
  ImFont* font(Face face, float pixel_size);

  // Whether a rebuild is waiting.
  bool dirty() const { return dirty_; }
  // Rebuilds the atlas when something was added (between frames only); true when it did, and the
  // renderer's font texture must be uploaded again. `default_pixels` is the body text size.
  bool rebuild_if_needed(ImFontAtlas& atlas, float default_pixels);
  // The body text font of the last rebuild, for ImGui's default.
  ImFont* default_font() const { return default_font_; }
  std::uint64_t generation() const { return generation_; }

  // Forgets the baked sizes (a scale change): only the default size is baked on the next rebuild.
  void reset_sizes();

 private:
  enum class Coverage : std::uint8_t { Unseen, Text, Emoji, ZeroWidth, None };
  using SizeKey = std::pair<Face, int>;

  Coverage classify(char32_t c);
  bool emoji_has(char32_t c) const;
  void note_emoji_presentation(char32_t c);
  void add_emoji_glyphs(ImFontAtlas& atlas, ImFont* font, int pixels, std::vector<std::pair<int, char32_t>>& rects);
  const std::vector<unsigned char>& data_of(Face face) const;

  std::vector<unsigned char> data_[4];
  struct TextFace;
  std::unique_ptr<TextFace> text_face_;  // the regular face, to tell which codepoints it covers
  std::unique_ptr<EmojiSource> emoji_;
  float text_ascent_ratio_ = 0.8f;  // ascender / (ascender + descender) of the regular face

  std::vector<Coverage> coverage_;
  std::set<char32_t> text_codepoints_;
  std::set<char32_t> emoji_codepoints_;
  std::set<char32_t> zero_width_codepoints_;
  std::vector<ImWchar> ranges_;

  std::set<SizeKey> sizes_;
  std::map<SizeKey, ImFont*> fonts_;
  int default_pixels_ = 0;
  ImFont* default_font_ = nullptr;
  bool dirty_ = true;
  std::uint64_t generation_ = 0;
};

}  // namespace tirna::platform::ui::detail
