// Palette colours are premultiplied; the renderer blends straight alpha.

#include <gtest/gtest.h>

#include "tirna/platform/ui/color.hpp"

namespace tirna::platform::ui {
namespace {

TEST(Color, PremultipliedToStraightIsDividedByAlphaAndClamped) {
  struct Case {
    Color premultiplied;
    StraightColor straight;
  };
  const Case cases[] = {
      {rgb(0x4FA69E), {0x4F, 0xA6, 0x9E, 255}},             // opaque: unchanged
      {rgb(0x9EA6A5, 173), {233, 245, 243, 173}},           // a palette colour with alpha
      {rgb(0x1A1A1A, 0x1A), {255, 255, 255, 0x1A}},         // white at ten percent
      {rgb(0x081010, 26), {78, 157, 157, 26}},
      {{200, 0, 90, 100}, {255, 0, 230, 100}},              // brighter than its coverage: clamped
      {{12, 34, 56, 0}, {0, 0, 0, 0}},                      // no coverage at all
  };
  for (const auto& c : cases) {
    const StraightColor s = to_straight(c.premultiplied);
    EXPECT_EQ(s, c.straight) << int(c.premultiplied.r) << "," << int(c.premultiplied.a) << " gave " << int(s.r) << ","
                             << int(s.g) << "," << int(s.b) << "," << int(s.a);
  }
  // Premultiplying again gives back a valid premultiplied colour within rounding.
  const Color back = from_straight(to_straight(rgb(0x9EA6A5, 173)));
  EXPECT_NEAR(back.r, 0x9E, 1);
  EXPECT_NEAR(back.g, 0xA6, 1);
  EXPECT_NEAR(back.b, 0xA5, 1);
}

TEST(Color, WashesOfAnAccentAreMadeInLinearLight) {
  // The hovered and pressed fills of the classic accent #4FA69E.
  EXPECT_EQ(scaled_linear(rgb(0x4FA69E), 0.35f), (Color{46, 102, 97, 89}));
  EXPECT_EQ(scaled_linear(rgb(0x4FA69E), 0.55f), (Color{58, 126, 120, 140}));
  // Its green is brighter than its alpha: the renderer's colour saturates.
  EXPECT_EQ(to_straight(scaled_linear(rgb(0x4FA69E), 0.35f)), (StraightColor{132, 255, 255, 89}));
}

TEST(Color, ScalingRoundsAndClamps) {
  EXPECT_EQ(scaled(rgb(0x808080), 0.08f), (Color{10, 10, 10, 20}));
  EXPECT_EQ(scaled(rgb(0xFFFFFF), 2.0f), white);
  EXPECT_EQ(scaled(rgb(0x102030), 0.75f), (Color{12, 24, 36, 191}));
}

TEST(Color, PaletteTextIsParsed) {
  EXPECT_EQ(parse_color("#0F1413"), rgb(0x0F1413));
  EXPECT_EQ(parse_color("#9EA6A5/173"), rgb(0x9EA6A5, 173));
  for (const char* bad : {"", "0F1413", "#0F141", "#0F1413/", "#0F1413/256", "#GG1413", "#0F1413x"}) {
    EXPECT_FALSE(parse_color(bad).has_value()) << bad;
  }
}

TEST(Color, TextOnAFillFollowsItsLuminance) {
  EXPECT_EQ(text_on_fill(rgb(0x4FA69E)), rgb(0x0C1F1C));  // luminance 0.31
  EXPECT_EQ(text_on_fill(rgb(0x0E4744)), white);         // 0.05
  EXPECT_EQ(text_on_fill(rgb(0x767676)), white);         // 0.18, just below the threshold
  EXPECT_EQ(text_on_fill(rgb(0x7F7F7F)), rgb(0x0C1F1C));  // 0.21
}

}  // namespace
}  // namespace tirna::platform::ui
