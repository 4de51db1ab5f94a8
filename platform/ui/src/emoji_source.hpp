#pragma once
// Colour emoji from Noto Color Emoji through FreeType. The font holds bitmaps at one large size
// only, which ImGui's FreeType builder cannot scale, so each emoji is rasterised once at that size
// and scaled down by the kit into the glyph boxes of every baked font.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace tirna::platform::ui::detail {

struct EmojiBitmap {
  int width = 0;
  int height = 0;
  int top = 0;  // rows above the baseline
  std::vector<std::uint8_t> premultiplied_rgba;
};

class EmojiSource {
 public:
  // Nothing when the font cannot be opened (no emoji then: they draw as the fallback glyph).
  static std::unique_ptr<EmojiSource> open(const std::filesystem::path& path);
  ~EmojiSource();

  bool has(char32_t c) const;
  // The glyph at the font's own size; null when it has none or it fails to render.
  const EmojiBitmap* bitmap(char32_t c);

 private:
  struct Library;
  explicit EmojiSource(std::unique_ptr<Library> library);
  std::unique_ptr<Library> library_;
  std::map<char32_t, std::unique_ptr<EmojiBitmap>> cache_;
};

// Scales a premultiplied bitmap into a width × height box (area averaging) and writes it,
// unpremultiplied, into straight RGBA pixels at (x, y) of an image `pitch` pixels wide.
void blit_scaled(const EmojiBitmap& source, int width, int height, std::uint8_t* pixels, int pitch, int x, int y);

}  // namespace tirna::platform::ui::detail
