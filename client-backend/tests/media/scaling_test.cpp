#include "tirna/backend/media/scaling.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "media_test_support.hpp"

namespace tirna::backend::media_tests {
namespace {

Image grey_row(const std::vector<std::uint8_t>& values) {
  return {static_cast<std::uint32_t>(values.size()), 1, 1, common::Bytes(values.begin(), values.end())};
}

TEST(FittedSize, LongerSideBecomesTheBoxAndTheOtherIsRoundedToTheNearestPixel) {
  const struct {
    std::uint32_t width, height, box;
    PictureSize fitted;
  } cases[] = {
      {3000, 1000, 2560, {2560, 853}}, {1000, 3000, 2560, {853, 2560}}, {40, 20, 160, {160, 80}},
      {1000, 500, 160, {160, 80}},     {300, 200, 160, {160, 107}},     {1, 1000, 160, {1, 160}},
      {1000, 1, 160, {160, 1}},        {4, 3, 2, {2, 2}},  // 1.5 rounds up
      {5, 3, 2, {2, 1}},               {0, 7, 160, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fitted_size(c.width, c.height, c.box), c.fitted) << c.width << " x " << c.height;
  }
}

TEST(ScaleThumbnail, EachTargetPixelIsTheMeanOfTheSourcePixelsThatFallInIt) {
  // 5 → 2: sources 0 to 2 make the first target, 3 and 4 the second.
  EXPECT_EQ(scale_thumbnail(view_of(grey_row({10, 20, 60, 100, 200})), {2, 1}).pixels, (common::Bytes{30, 150}));

  const Image square = testing::picture(5, 5, 1, [](std::uint32_t x, std::uint32_t y) {
    return testing::Colour{static_cast<std::uint8_t>(10 * x + 30 * y)};
  });
  EXPECT_EQ(scale_thumbnail(view_of(square), {2, 2}).pixels, (common::Bytes{40, 65, 115, 140}));

  // Alpha is a channel like the others: colours are not weighted by it.
  const Image pair{2, 1, 4, {200, 0, 0, 0, 0, 0, 200, 255}};
  EXPECT_EQ(scale_thumbnail(view_of(pair), {1, 1}).pixels, (common::Bytes{100, 0, 100, 128}));
}

TEST(ScaleThumbnail, EnlargesByLinearInterpolationBetweenPixelCentres) {
  EXPECT_EQ(scale_thumbnail(view_of(grey_row({0, 200})), {4, 1}).pixels, (common::Bytes{0, 50, 150, 200}));
}

TEST(ScaleLanczos3, KeepsAnEvenPictureEvenAtEveryScale) {
  const Image even = testing::solid(37, 23, 3, {12, 130, 250, 255});
  for (const PictureSize size : {PictureSize{11, 7}, PictureSize{80, 50}, PictureSize{37, 5}, PictureSize{1, 1}}) {
    EXPECT_EQ(scale_lanczos3(view_of(even), size).pixels, testing::solid(size.width, size.height, 3, {12, 130, 250, 255}).pixels)
        << size.width << " x " << size.height;
  }
  EXPECT_EQ(scale_lanczos3(view_of(even), {37, 23}).pixels, even.pixels);
}

TEST(ScaleLanczos3, ScalingAlongTheRowsKeepsEveryRowItsOwn) {
  // Each row one colour, more rows than the column pass takes at a time.
  const auto rows = [](std::uint32_t width) {
    return testing::picture(width, 21, 3, [](std::uint32_t, std::uint32_t y) {
      return testing::Colour{static_cast<std::uint8_t>(12 * y), static_cast<std::uint8_t>(255 - 12 * y),
                             static_cast<std::uint8_t>(y)};
    });
  };
  EXPECT_EQ(scale_lanczos3(view_of(rows(40)), {13, 21}).pixels, rows(13).pixels);
  EXPECT_EQ(scale_lanczos3(view_of(rows(13)), {40, 21}).pixels, rows(40).pixels);
}

TEST(ScaleLanczos3, HasThreeLobes) {
  // Doubling a single bright pixel at source 5: target t lies (t + 0.5) / 2 − 5.5 source pixels
  // from it. The second lobe is negative (clamped to 0), the third positive, nothing beyond 3.
  std::vector<std::uint8_t> impulse(11, 0);
  impulse[5] = 255;
  const Image wide = scale_lanczos3(view_of(grey_row(impulse)), {22, 1});
  EXPECT_EQ(wide.pixels[14], 0);  // 1.75 away
  EXPECT_GT(wide.pixels[15], 3);  // 2.25 away
  EXPECT_EQ(wide.pixels[17], 0);  // 3.25 away
  EXPECT_EQ(wide.pixels[10], wide.pixels[11]);  // 0.25 away on either side
  EXPECT_GT(wide.pixels[10], 200);
}

TEST(ScaleLanczos3, ReadsACropInPlace) {
  const Image two_halves = testing::picture(8, 4, 3, [](std::uint32_t x, std::uint32_t) {
    return x < 4 ? testing::Colour{255, 0, 0} : testing::Colour{0, 0, 255};
  });
  const Image right = scale_lanczos3(crop(view_of(two_halves), 4, 1, 4, 2), {2, 1});
  EXPECT_EQ(right.pixels, (common::Bytes{0, 0, 255, 0, 0, 255}));
}

}  // namespace
}  // namespace tirna::backend::media_tests
