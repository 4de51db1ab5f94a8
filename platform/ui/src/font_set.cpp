/*
 * Decides which characters and font sizes the ImGui atlas must hold, and bakes them. While a frame
 * is drawn, note() sorts new characters into text, emoji and zero-width sets and font() records
 * missing sizes; both only set a dirty flag. rebuild_if_needed() then empties the atlas, adds a
 * font per face and size, builds it, and paints emoji into rectangles reserved beforehand. A
 * rebuild replaces all ImFont objects, so pointers from font() must not be kept across it.
 */
#include "font_set.hpp"

#include <imgui_freetype.h>

#include <ft2build.h>
#include <unicode/uchar.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "emoji_source.hpp"
#include "utf8.hpp"

namespace tirna::platform::ui::detail {
namespace {

// In one read: the fonts are read before the first frame, and byte by byte that costs tens of ms.
std::vector<unsigned char> read_file(const std::filesystem::path& path) {
  // Opened at the end so that tellg() gives the size. Any failure yields an empty vector, which
  // the callers take as "no such font".
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<unsigned char> data(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return {};
  return data;
}

// What every window needs before any text is met: Latin with its accents, Cyrillic, punctuation,
// the replacement character and the ellipsis of clipped text.
constexpr char32_t initial_ranges[][2] = {
    {0x20, 0x7E},     {0xA0, 0x17F},    {0x400, 0x45F},   {0x490, 0x491},   {0x2010, 0x2027},
    {0x2030, 0x203A}, {0x2116, 0x2116}, {0x2190, 0x2199}, {0x2592, 0x2592}, {0xFFFD, 0xFFFD},
};

// Zero-width spaces and joiners, variation selectors and tag characters: they shape their
// neighbours and should not show up as a fallback glyph.
bool is_zero_width(char32_t c) {
  return c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFE0E || c == 0xFE0F || (c >= 0xE0020 && c <= 0xE007F);
}

}  // namespace

// FreeType reads the regular face straight from the buffer in data_ without copying it, so that
// buffer must outlive this object; data_ is declared earlier in FontSet and so is destroyed later.
struct FontSet::TextFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~TextFace() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  bool covers(char32_t c) const { return face && FT_Get_Char_Index(face, c) != 0; }
};

// One byte for each codepoint up to U+10FFFF makes the lookup a plain index. If the regular face
// cannot be opened, the constructor stops early: covers() then answers false and no text is
// seeded.
FontSet::FontSet(const FontFiles& files) : text_face_(std::make_unique<TextFace>()), coverage_(0x110000, Coverage::Unseen) {
  data_[int(Face::Regular)] = read_file(files.regular);
  data_[int(Face::Bold)] = read_file(files.bold);
  data_[int(Face::Oblique)] = read_file(files.oblique);
  data_[int(Face::Mono)] = read_file(files.mono);
  emoji_ = EmojiSource::open(files.emoji);
  const auto& regular = data_[int(Face::Regular)];
  if (regular.empty() || FT_Init_FreeType(&text_face_->library) != 0 ||
      FT_New_Memory_Face(text_face_->library, regular.data(), FT_Long(regular.size()), 0, &text_face_->face) != 0) {
    return;
  }
  const double ascender = text_face_->face->ascender;
  // FreeType gives the descender as a negative number: 900 and -300 make a ratio of 900 / 1200 =
  // 0.75.
  const double descender = -double(text_face_->face->descender);
  if (ascender + descender > 0) text_ascent_ratio_ = float(ascender / (ascender + descender));
  for (const auto& range : initial_ranges) {
    for (char32_t c = range[0]; c <= range[1]; ++c) {
      // Characters the face lacks stay Unseen here, so a later note can still find them in the
      // emoji font.
      if (text_face_->covers(c)) {
        coverage_[c] = Coverage::Text;
        text_codepoints_.insert(c);
      }
    }
  }
}

FontSet::~FontSet() = default;
// Moving a vector keeps its buffer in place, so the open face still points at valid font data.
FontSet::FontSet(FontSet&&) noexcept = default;

const std::vector<unsigned char>& FontSet::data_of(Face face) const {
  const auto& own = data_[int(face)];
  return own.empty() ? data_[int(Face::Regular)] : own;
}

// A mapped character is not enough: it must also render. The bitmap made for this test is cached
// and used again by the rebuild.
bool FontSet::emoji_has(char32_t c) const { return emoji_ && emoji_->has(c) && emoji_->bitmap(c); }

// The order matters: zero-width marks first, then characters that prefer emoji, then text, and the
// emoji font last for what the text face lacks. A digit therefore stays text even if the emoji
// font has one.
FontSet::Coverage FontSet::classify(char32_t c) {
  if (is_zero_width(c)) return Coverage::ZeroWidth;
  // Pictographs beyond U+1F000, and symbols shown as emoji by default (☕, ⭐), are emoji even
  // where the text face has a plain drawing of them.
  if ((c >= 0x1F000 || u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION)) && emoji_has(c))
    return Coverage::Emoji;
  if (text_face_->covers(c)) return Coverage::Text;
  if (emoji_has(c)) return Coverage::Emoji;
  return Coverage::None;
}

void FontSet::note_emoji_presentation(char32_t c) {
  note_codepoint(c);
  // A symbol asked for as emoji (U+FE0F after it) is drawn in colour from then on: a glyph is one
  // drawing for every place it stands. Latin-1 (the keycaps' digits, © and ®) keeps its text.
  if (c < 0x2000 || c >= coverage_.size() || coverage_[c] != Coverage::Text || !emoji_has(c)) return;
  // The character moves from one set to the other, since staying in both would put two glyphs for
  // it into each font.
  coverage_[c] = Coverage::Emoji;
  text_codepoints_.erase(c);
  emoji_codepoints_.insert(c);
  dirty_ = true;
}

void FontSet::note_codepoint(char32_t c) {
  // Each codepoint is classified once. One found in neither font is remembered as None, so meeting
  // it again costs no lookup and no rebuild.
  if (c >= coverage_.size() || coverage_[c] != Coverage::Unseen) return;
  const Coverage kind = classify(c);
  coverage_[c] = kind;
  switch (kind) {
    case Coverage::Text: text_codepoints_.insert(c); break;
    case Coverage::Emoji: emoji_codepoints_.insert(c); break;
    case Coverage::ZeroWidth: zero_width_codepoints_.insert(c); break;
    default: return;
  }
  dirty_ = true;
}

void FontSet::note(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = utf8[i];
    if (lead < 0x80) {  // the common case, already in the atlas
      ++i;
      continue;
    }
    // decode_utf8 has to advance `i`, as nothing else moves the loop on here.
    const char32_t c = decode_utf8(utf8, i);
    // Peeks with a copy, so the selector itself is read in the next round and noted as zero-width.
    std::size_t next = i;
    if (next < utf8.size() && decode_utf8(utf8, next) == 0xFE0F)
      note_emoji_presentation(c);
    else
      note_codepoint(c);
  }
}

ImFont* FontSet::font(Face face, float pixel_size) {
  // Sizes are whole pixels, so 12.6 and 13.2 share the 13 px font.
  const int want = std::clamp(int(std::lround(pixel_size)), 4, 256);
  const SizeKey key{face, want};
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  if (sizes_.insert(key).second) dirty_ = true;
  // Until the next rebuild: the nearest baked size of the face, else any font.
  ImFont* best = nullptr;
  int best_distance = 1 << 30;
  for (const auto& [k, f] : fonts_) {
    // Clamped sizes differ by at most 252, so the 1000 for another face means any size of the
    // right face wins: Bold at 40 px beats Regular at 14 when Bold 14 is wanted.
    const int distance = std::abs(k.second - want) + (k.first == face ? 0 : 1000);
    if (distance < best_distance) {
      best = f;
      best_distance = distance;
    }
  }
  return best ? best : ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
}

void FontSet::reset_sizes() {
  // fonts_ is left alone, so drawing goes on with the old fonts until the rebuild.
  sizes_.clear();
  dirty_ = true;
}

// Reserves the space only; the pixels follow after the build, when the positions are known. Needs
// emoji_ to be set. At 20 px and a ratio of 0.8, a bitmap 136 wide and 128 high with top 101 gets
// an 18 px box, a width of 19, an advance of 20 and a vertical offset of round(16 - 14.2) = 2.
void FontSet::add_emoji_glyphs(ImFontAtlas& atlas, ImFont* font, int pixels,
                               std::vector<std::pair<int, char32_t>>& rects) {
  const int box = std::max(1, int(std::lround(pixels * 0.9)));
  const float ascent = pixels * text_ascent_ratio_;
  for (char32_t c : emoji_codepoints_) {
    const EmojiBitmap* bitmap = emoji_->bitmap(c);
    if (!bitmap) continue;
    const double f = double(box) / bitmap->height;
    const int width = std::max(1, int(std::lround(bitmap->width * f)));
    const float gap = std::max(1.0f, std::round(pixels * 0.06f));
    const ImVec2 offset(gap * 0.5f, std::round(ascent - float(bitmap->top * f)));
    rects.emplace_back(atlas.AddCustomRectFontGlyph(font, ImWchar(c), width, box, width + gap, offset), c);
  }
  for (char32_t c : zero_width_codepoints_) {
    // Codepoint 0 marks the rectangle as blank; the advance of 0 makes the mark take no room in
    // the line.
    rects.emplace_back(atlas.AddCustomRectFontGlyph(font, ImWchar(c), 1, 1, 0, ImVec2(0, 0)), 0);
  }
}

bool FontSet::rebuild_if_needed(ImFontAtlas& atlas, float default_pixels) {
  const int default_size = std::clamp(int(std::lround(default_pixels)), 4, 256);
  if (default_size != default_pixels_) {
    default_pixels_ = default_size;
    sizes_.insert({Face::Regular, default_size});
    dirty_ = true;
  }
  if (!dirty_) return false;
  dirty_ = false;
  // Clear destroys the fonts, so the map of pointers to them has to be emptied with it.
  atlas.Clear();
  fonts_.clear();
  ranges_.clear();
  // Joins neighbouring codepoints into the inclusive pairs ImGui expects, ended by a zero: 0x41,
  // 0x42, 0x43, 0x61 become 0x41-0x43 and 0x61-0x61.
  for (auto it = text_codepoints_.begin(); it != text_codepoints_.end();) {
    const char32_t first = *it;
    char32_t last = first;
    for (++it; it != text_codepoints_.end() && *it == last + 1; ++it) last = *it;
    ranges_.push_back(ImWchar(first));
    ranges_.push_back(ImWchar(last));
  }
  ranges_.push_back(0);

  std::vector<std::pair<int, char32_t>> rects;
  std::vector<std::pair<ImFont*, int>> with_emoji;
  auto add = [&](SizeKey key) {
    const auto& data = data_of(key.first);
    ImFont* font = nullptr;
    if (data.empty()) {
      ImFontConfig config;
      config.SizePixels = float(key.second);
      font = atlas.AddFontDefault(&config);
    } else {
      ImFontConfig config;
      // The buffers belong to data_ and serve several sizes and later rebuilds, so the atlas must
      // not free them.
      config.FontDataOwnedByAtlas = false;
      config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
      std::snprintf(config.Name, sizeof config.Name, "face %d, %d px", int(key.first), key.second);
      // ImGui keeps the pointer to the ranges until the build, so ranges_ is a member and does not
      // change while fonts are added.
      font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()), int(data.size()),
                                        float(key.second), &config, ranges_.data());
    }
    fonts_[key] = font;
    if (emoji_) add_emoji_glyphs(atlas, font, key.second, rects);
  };
  // The default font comes first: ImGui draws with the atlas's first font when none is pushed.
  add({Face::Regular, default_pixels_});
  // After reset_sizes() the default may be missing from sizes_, which is why it was added
  // separately; here it is skipped to avoid a second copy.
  for (const auto& key : sizes_) {
    if (key != SizeKey{Face::Regular, default_pixels_}) add(key);
  }
  atlas.Build();

  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  for (const auto& [index, c] : rects) {
    const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(index);
    if (c == 0) {  // zero-width marks: one transparent pixel
      std::fill_n(pixels + (std::size_t(rect->Y) * width + rect->X) * 4, 4, 0);
      continue;
    }
    // The bitmap cannot be null: a rectangle was reserved only for one that exists, and the cache
    // still holds it.
    blit_scaled(*emoji_->bitmap(c), rect->Width, rect->Height, pixels, width, rect->X, rect->Y);
  }
  // Emoji keep their colours: the text colour only sets their opacity.
  for (const auto& [key, font] : fonts_) {
    for (char32_t c : emoji_codepoints_) {
      if (auto* glyph = const_cast<ImFontGlyph*>(font->FindGlyphNoFallback(ImWchar(c)))) glyph->Colored = 1;
    }
  }
  default_font_ = fonts_[{Face::Regular, default_pixels_}];
  ++generation_;
  return true;
}

}  // namespace tirna::platform::ui::detail
