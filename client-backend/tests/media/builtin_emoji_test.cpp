#include "tirna/backend/media/builtin_emoji.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tirna::backend::media_tests {
namespace {

std::uint32_t u32_at(common::ByteView bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The chunk kinds of a PNG, in order.
std::vector<std::string> chunk_kinds(common::ByteView png) {
  std::vector<std::string> kinds;
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + u32_at(png, at)) {
    kinds.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
  }
  return kinds;
}

TEST(BuiltinEmoji, EachIsA72PixelPaletteImageWithTransparency) {
  for (const std::string_view emoji : kBuiltinEmoji) {
    SCOPED_TRACE(std::string(emoji));
    const auto png = builtin_emoji_png(emoji);
    ASSERT_TRUE(png);
    ASSERT_GT(png->size(), 33u);
    EXPECT_EQ(u32_at(*png, 16), 72u);  // width
    EXPECT_EQ(u32_at(*png, 20), 72u);  // height
    EXPECT_EQ((*png)[24], 8);          // bit depth
    EXPECT_EQ((*png)[25], 3);          // indexed colour
    EXPECT_EQ((*png)[28], 0);          // not interlaced
    const auto kinds = chunk_kinds(*png);
    EXPECT_EQ(std::set<std::string>(kinds.begin(), kinds.end()), (std::set<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));

    const auto image = builtin_emoji_image(emoji);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 72u);
    ASSERT_EQ(image->height, 72u);
    ASSERT_EQ(image->rgba.size(), 72u * 72 * 4);
    EXPECT_EQ(image->rgba[3], 0) << "a transparent corner";
  }
}

TEST(BuiltinEmoji, EachPictureShowsItsOwnEmoji) {
  // A point of each picture and the colour it must have: the heart is red; the faces and the hand
  // are yellow; the laughing face's tears and the crying face's tear are blue; the surprised face
  // has its mouth open.
  using Colour = std::array<int, 3>;
  const Colour red{221, 46, 68}, yellow{255, 204, 77}, blue{93, 173, 236}, brown{102, 69, 0};
  const struct {
    std::string_view emoji;
    std::size_t x, y;
    Colour colour;
  } points[] = {
      {"\u2764\uFE0F", 36, 45, red},    {"\U0001F44D", 50, 60, yellow},   {"\U0001F44D", 37, 14, yellow},
      {"\U0001F602", 10, 45, blue},     {"\U0001F602", 62, 45, blue},     {"\U0001F62E", 36, 50, brown},
      {"\U0001F62E", 36, 33, yellow},   {"\U0001F622", 20, 46, blue},     {"\U0001F622", 52, 46, yellow},
      {"\U0001F642", 36, 50, brown},    {"\U0001F642", 36, 40, yellow},
  };
  for (const auto& point : points) {
    const auto image = builtin_emoji_image(point.emoji);
    ASSERT_TRUE(image);
    const std::uint8_t* p = image->rgba.data() + (point.y * 72 + point.x) * 4;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(p[k], point.colour[k], 24) << point.emoji << " at " << point.x << ", " << point.y;
    }
    EXPECT_EQ(p[3], 255);
  }
}

TEST(BuiltinEmoji, OnlyTheExactKeysHavePictures) {
  for (const std::string_view text : {std::string_view("\u2764"), std::string_view("\U0001F44E"), std::string_view(""),
                                      std::string_view("\u2764\uFE0F\uFE0F"), std::string_view("\U0001F642 "),
                                      std::string_view("\xF0\x9F\x91"), std::string_view(":+1:")}) {
    EXPECT_FALSE(builtin_emoji_png(text)) << text;
    EXPECT_FALSE(builtin_emoji_image(text)) << text;
  }
}

}  // namespace
}  // namespace tirna::backend::media_tests
