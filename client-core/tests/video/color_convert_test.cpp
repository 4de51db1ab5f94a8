/*
 * Pins the arithmetic between RGBA and I420 in both directions, and the scaling of I420 frames, by
 * comparing exact bytes. Encoding and scaling both keep every step-th pixel, with the step taken
 * from the width limit. They part at the edges: encoding refuses a picture too small for its step,
 * while scaling returns the frame unchanged. Expected values are rounded integers, so a change of
 * rounding or weights shows up here.
 */
#include "tirna/core/video/color_convert.hpp"

#include <gtest/gtest.h>

namespace tirna::core::video {
namespace {

using common::Bytes;

Bytes solid_rgba(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes rgba(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = 255;
  }
  return rgba;
}

TEST(RgbaToI420, ReducesByAnIntegerStepToEvenSides) {
  struct Case {
    std::uint32_t w, h, max_width;
    std::uint32_t out_w, out_h, chroma_w, chroma_h;
  };
  // The step is the width over the limit, rounded up; both sides are divided by it and rounded
  // down to even. 1281 over 1280 gives 2, so 1281 × 721 becomes 640 × 360.
  const Case cases[] = {
      {1280, 720, 320, 320, 180, 160, 90},                              // camera, low: step 4
      {1281, 721, 1280, 640, 360, 320, 180},                            // camera, high: step 2
      {639, 479, 640, 638, 478, 319, 239},                              // camera, medium: step 1, rounded down to even
      {1920, 1080, 1920, 1920, 1080, 960, 540}, {6, 6, 0, 2, 2, 1, 1},  // a max width below 2 counts as 2: step 3
  };
  for (const auto& c : cases) {
    const auto frame = rgba_to_i420(c.w, c.h, solid_rgba(c.w, c.h, 10, 20, 30), c.max_width);
    ASSERT_TRUE(frame) << c.w << "×" << c.h;
    EXPECT_EQ(frame->width, c.out_w) << c.w;
    EXPECT_EQ(frame->height, c.out_h) << c.w;
    EXPECT_EQ(frame->y.size(), std::size_t{c.out_w} * c.out_h) << c.w;
    EXPECT_EQ(frame->u.size(), std::size_t{c.chroma_w} * c.chroma_h) << c.w;
    EXPECT_EQ(frame->v.size(), frame->u.size()) << c.w;
  }
}

TEST(RgbaToI420, DropsPicturesTooSmallOrShortOfBytes) {
  EXPECT_FALSE(rgba_to_i420(640, 1, solid_rgba(640, 1, 0, 0, 0), 640));
  EXPECT_FALSE(rgba_to_i420(1, 480, solid_rgba(1, 480, 0, 0, 0), 640));
  Bytes short_by_one = solid_rgba(64, 48, 0, 0, 0);
  short_by_one.pop_back();
  EXPECT_FALSE(rgba_to_i420(64, 48, short_by_one, 640));
  // 7 wide with a step of 4 leaves one column.
  EXPECT_FALSE(rgba_to_i420(7, 100, solid_rgba(7, 100, 0, 0, 0), 2));
}

TEST(RgbaToI420, KnownColoursConvertExactly) {
  struct Case {
    std::uint8_t r, g, b;
    std::uint8_t y, u, v;
  };
  // Traced for (128, 64, 32): U is ((-38 * 128 - 74 * 64 + 112 * 32 + 128) >> 8) + 128 = -23 + 128
  // = 105. Luma runs from 16 for black to 235 for white, not from 0 to 255.
  const Case cases[] = {
      {0, 0, 0, 16, 128, 128},  {255, 255, 255, 235, 128, 128}, {255, 0, 0, 82, 90, 240},
      {0, 255, 0, 144, 54, 34}, {0, 0, 255, 41, 240, 110},      {128, 64, 32, 84, 105, 158},
  };
  for (const auto& c : cases) {
    const auto frame = rgba_to_i420(2, 2, solid_rgba(2, 2, c.r, c.g, c.b), 640);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->y, Bytes(4, c.y)) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(frame->u, Bytes(1, c.u)) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(frame->v, Bytes(1, c.v)) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(RgbaToI420, KeepsEveryStepthPixelAndAveragesTheKeptChromaBlock) {
  // 4×4 at step 2: the kept pixels are (0,0), (0,2), (2,0), (2,2); the others are noise.
  Bytes rgba = solid_rgba(4, 4, 77, 77, 77);
  const auto set = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &rgba[(std::size_t(y) * 4 + x) * 4];
    p[0] = r, p[1] = g, p[2] = b;
  };
  set(0, 0, 255, 0, 0);
  set(2, 0, 0, 255, 0);
  set(0, 2, 0, 0, 255);
  set(2, 2, 255, 255, 255);
  // A limit of 2 on a width of 4 gives step 2. Each channel's four kept samples sum to 510, and
  // 510 >> 2 is 127.
  const auto frame = rgba_to_i420(4, 4, rgba, 2);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->y, (Bytes{82, 144, 41, 235}));
  // Mean colour (127, 127, 127) after the >> 2 of each sum.
  EXPECT_EQ(frame->u, Bytes(1, ((-38 * 127 - 74 * 127 + 112 * 127 + 128) >> 8) + 128));
  EXPECT_EQ(frame->v, Bytes(1, ((112 * 127 - 94 * 127 - 18 * 127 + 128) >> 8) + 128));
}

TEST(I420ToRgba, KnownSamplesConvertExactlyAndClamp) {
  struct Case {
    std::uint8_t y, u, v;
    std::uint8_t r, g, b;
  };
  // The last two rows lie outside the nominal range and exercise the clamp. With Y at 0, red and
  // blue fall to 0, yet green reaches 135 because chroma below 128 adds to it.
  const Case cases[] = {
      {16, 128, 128, 0, 0, 0},        {235, 128, 128, 255, 255, 255}, {82, 90, 240, 255, 1, 0},
      {145, 54, 34, 0, 255, 1},       {41, 240, 110, 0, 0, 255},      {0, 0, 0, 0, 135, 0},
      {255, 255, 255, 255, 125, 255},
  };
  for (const auto& c : cases) {
    const std::uint8_t y[] = {c.y}, u[] = {c.u}, v[] = {c.v};
    const Bytes rgba = i420_to_rgba(1, 1, {y, 1}, {u, 1}, {v, 1});
    EXPECT_EQ(rgba, (Bytes{c.r, c.g, c.b, 255})) << int(c.y) << "," << int(c.u) << "," << int(c.v);
  }
}

TEST(I420ToRgba, HonoursStridesAndGivesTheLastOddRowItsChromaRow) {
  // 2×3 luma in rows of 4; chroma 1×2 in rows of 3: row 2 reads chroma row 1.
  const std::uint8_t y[] = {16, 16, 0, 0, 16, 16, 0, 0, 16, 16, 0, 0};
  const std::uint8_t u[] = {128, 0, 0, 128, 0, 0};
  const std::uint8_t v[] = {128, 0, 0, 240, 0, 0};
  // One chroma row covers two luma rows, so three luma rows need two: the height is halved
  // upwards.
  const Bytes rgba = i420_to_rgba(2, 3, {y, 4}, {u, 3}, {v, 3});
  ASSERT_EQ(rgba.size(), 2u * 3 * 4);
  EXPECT_EQ(Bytes(rgba.begin(), rgba.begin() + 4), (Bytes{0, 0, 0, 255}));
  // Offset 16 is two rows of two pixels at four bytes. Y 16 with neutral chroma is black, so the
  // red of 179 can only come from V 240 in chroma row 1.
  EXPECT_EQ(Bytes(rgba.begin() + 16, rgba.begin() + 20), (Bytes{179, 0, 0, 255}));
}

TEST(ScaleI420, ReducesByTheStepOrPassesUnchanged) {
  I420Frame frame;
  frame.width = 8;
  frame.height = 4;
  for (std::uint8_t i = 0; i < 32; ++i) frame.y.push_back(i);
  for (std::uint8_t i = 0; i < 8; ++i) frame.u.push_back(100 + i), frame.v.push_back(200 + i);

  const I420Frame same = scale_i420(frame, 8);
  EXPECT_EQ(same.width, 8u);
  EXPECT_EQ(same.y, frame.y);

  const I420Frame half = scale_i420(frame, 4);
  EXPECT_EQ(half.width, 4u);
  EXPECT_EQ(half.height, 2u);
  EXPECT_EQ(half.y, (Bytes{0, 2, 4, 6, 16, 18, 20, 22}));
  // Chroma is picked here, not averaged as in rgba_to_i420: the mean of the first 2×2 block would
  // be 102, not 100.
  EXPECT_EQ(half.u, (Bytes{100, 102}));
  EXPECT_EQ(half.v, (Bytes{200, 202}));

  // A step that would leave a side below 2 keeps the frame as it is.
  const I420Frame tiny = scale_i420(frame, 2);
  // A limit of 2 asks for step 4, and 4 rows over 4 would leave one.
  EXPECT_EQ(tiny.width, 8u);
}

}  // namespace
}  // namespace tirna::core::video
