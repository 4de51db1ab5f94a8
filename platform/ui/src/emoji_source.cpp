/*
 * Opens a colour font through FreeType, turns single characters into premultiplied RGBA bitmaps at
 * one fixed size, and scales those bitmaps into a larger image. open() settles the size once, and
 * the loads in bitmap() rely on it. Finished bitmaps stay in a cache for as long as the source
 * lives, so the pointers handed out remain valid until then. blit_scaled() needs no font, only a
 * finished bitmap.
 */
#include "emoji_source.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace tirna::platform::ui::detail {

struct EmojiSource::Library {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face belongs to the library, so it goes first; either may still be null when open() gave
  // up half-way.
  ~Library() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

std::unique_ptr<EmojiSource> EmojiSource::open(const std::filesystem::path& path) {
  auto library = std::make_unique<Library>();
  if (FT_Init_FreeType(&library->library) != 0) return nullptr;
  if (FT_New_Face(library->library, path.c_str(), 0, &library->face) != 0) return nullptr;
  // A bitmap font: choose its (only) strike; a scalable colour font is rendered at 128 pixels.
  if (library->face->num_fixed_sizes > 0) {
    if (FT_Select_Size(library->face, 0) != 0) return nullptr;
  } else if (FT_Set_Pixel_Sizes(library->face, 0, 128) != 0) {
    return nullptr;
  }
  return std::unique_ptr<EmojiSource>(new EmojiSource(std::move(library)));
}

EmojiSource::EmojiSource(std::unique_ptr<Library> library) : library_(std::move(library)) {}
EmojiSource::~EmojiSource() = default;

bool EmojiSource::has(char32_t c) const { return FT_Get_Char_Index(library_->face, c) != 0; }

const EmojiBitmap* EmojiSource::bitmap(char32_t c) {
  if (auto it = cache_.find(c); it != cache_.end()) return it->second.get();
  // The empty slot is made before loading, so a character that fails stays null in the cache and
  // is not tried again.
  auto& slot = cache_[c];
  FT_Face face = library_->face;
  if (FT_Load_Char(face, c, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) return nullptr;
  const FT_Bitmap& bm = face->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return nullptr;
  auto out = std::make_unique<EmojiBitmap>();
  out->width = int(bm.width);
  out->height = int(bm.rows);
  out->top = face->glyph->bitmap_top;
  out->premultiplied_rgba.resize(std::size_t(out->width) * out->height * 4);
  for (int y = 0; y < out->height; ++y) {
    // Rows lie `pitch` bytes apart, which need not equal width * 4.
    const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
    std::uint8_t* dst = out->premultiplied_rgba.data() + std::size_t(y) * out->width * 4;
    for (int x = 0; x < out->width; ++x) {
      // FreeType delivers BGRA, so red and blue change places.
      dst[x * 4 + 0] = row[x * 4 + 2];
      dst[x * 4 + 1] = row[x * 4 + 1];
      dst[x * 4 + 2] = row[x * 4 + 0];
      dst[x * 4 + 3] = row[x * 4 + 3];
    }
  }
  slot = std::move(out);
  return slot.get();
}

void blit_scaled(const EmojiBitmap& source, int width, int height, std::uint8_t* pixels, int pitch, int x, int y) {
  const double sx = double(source.width) / width;
  const double sy = double(source.height) / height;
  for (int dy = 0; dy < height; ++dy) {
    const int y0 = int(dy * sy);
    // The end is rounded up, so neighbouring cells may share a source row: 136 rows into 32 give
    // sy = 4.25, hence rows 0 to 4 for dy 0 and 4 to 8 for dy 1.
    const int y1 = std::max(y0 + 1, std::min(source.height, int((dy + 1) * sy + 0.999)));
    for (int dx = 0; dx < width; ++dx) {
      const int x0 = int(dx * sx);
      const int x1 = std::max(x0 + 1, std::min(source.width, int((dx + 1) * sx + 0.999)));
      double sum[4] = {0, 0, 0, 0};
      for (int yy = y0; yy < y1; ++yy) {
        const std::uint8_t* p = source.premultiplied_rgba.data() + (std::size_t(yy) * source.width + x0) * 4;
        for (int xx = x0; xx < x1; ++xx, p += 4) {
          for (int k = 0; k < 4; ++k) sum[k] += p[k];
        }
      }
      const double n = double(y1 - y0) * (x1 - x0);
      const double a = sum[3] / n;
      std::uint8_t* d = pixels + (std::size_t(y + dy) * pitch + x + dx) * 4;
      for (int k = 0; k < 3; ++k) {
        // Dividing by the mean alpha undoes the premultiplication: a mean of 64 at alpha 128
        // becomes 128. Zero alpha gives black rather than a division by zero.
        d[k] = a > 0 ? std::uint8_t(std::min(255.0, sum[k] / n * 255.0 / a + 0.5)) : 0;
      }
      d[3] = std::uint8_t(std::min(255.0, a + 0.5));
    }
  }
}

}  // namespace tirna::platform::ui::detail
