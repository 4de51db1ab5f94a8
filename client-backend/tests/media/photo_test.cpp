#include "tirna/backend/media/photo.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <random>

#include "core_test_support.hpp"
#include "media_test_support.hpp"
#include "tirna/backend/media/scaling.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::backend::media_tests {
namespace {

using core::testing::message;

class Photo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
};

// A smooth picture whose JPEG is small at any quality.
Image gradient(std::uint32_t width, std::uint32_t height) {
  return testing::picture(width, height, 3, [=](std::uint32_t x, std::uint32_t y) {
    return testing::Colour{static_cast<std::uint8_t>(x * 255 / width), static_cast<std::uint8_t>(y * 255 / height), 90};
  });
}

// Every sample 0 or 255 at random: as costly for JPEG as a thumbnail can be.
Image noise(std::uint32_t side) {
  std::mt19937 random(7);
  Image image{side, side, 3, common::Bytes(std::size_t{side} * side * 3)};
  for (auto& sample : image.pixels) sample = (random() & 1) ? 255 : 0;
  return image;
}

common::Bytes reference_jpeg(const Image& rgb, int quality, int sampling) {
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(handle, rgb.pixels.data(), static_cast<int>(rgb.width), 0, static_cast<int>(rgb.height), TJPF_RGB,
                        &out, &size, sampling, quality, 0),
            0);
  common::Bytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

TEST_F(Photo, ALongerSideThan2560IsScaledDownAndOneOf2560IsKept) {
  const struct {
    std::uint32_t width, height;
    PictureSize photo, thumbnail;
  } cases[] = {
      {3000, 1000, {2560, 853}, {160, 53}},
      {2561, 3, {2560, 3}, {160, 1}},
      {2560, 40, {2560, 40}, {160, 3}},
      {40, 2560, {40, 2560}, {3, 160}},
      {640, 480, {640, 480}, {160, 120}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const Image image = gradient(c.width, c.height);
    const auto photo = prepare_photo(image);
    ASSERT_TRUE(photo) << photo.error().text();
    const auto jpeg = testing::read_jpeg(photo->jpeg);
    EXPECT_EQ(jpeg.width, static_cast<int>(c.photo.width));
    EXPECT_EQ(jpeg.height, static_cast<int>(c.photo.height));
    EXPECT_EQ(jpeg.first_luma_step, testing::luma_step_of_quality(75));
    if (c.photo == PictureSize{c.width, c.height}) {
      // Not resampled: the very JPEG of the picture as it came.
      EXPECT_EQ(photo->jpeg, reference_jpeg(image, 75, TJSAMP_420));
    }
    ASSERT_TRUE(photo->thumbnail);
    const auto thumbnail = testing::read_jpeg(*photo->thumbnail);
    EXPECT_EQ(thumbnail.width, static_cast<int>(c.thumbnail.width));
    EXPECT_EQ(thumbnail.height, static_cast<int>(c.thumbnail.height));
  }
}

TEST_F(Photo, LosesItsAlphaButKeepsTheStoredColoursOfTransparentPixels) {
  const Image transparent = testing::picture(64, 32, 4, [](std::uint32_t x, std::uint32_t) {
    return x < 32 ? testing::Colour{200, 100, 50, 0} : testing::Colour{10, 200, 30, 255};
  });
  const auto photo = prepare_photo(transparent);
  ASSERT_TRUE(photo);
  const Image decoded = testing::read_jpeg(photo->jpeg).rgb;
  const Image expected = testing::picture(64, 32, 3, [](std::uint32_t x, std::uint32_t) {
    return x < 32 ? testing::Colour{200, 100, 50} : testing::Colour{10, 200, 30};
  });
  // Away from the edge between the halves, where the JPEG's colour blocks mix them.
  const auto columns = [](const Image& image, std::uint32_t from, std::uint32_t to) {
    Image part{to - from, image.height, 3, {}};
    for (std::uint32_t y = 0; y < image.height; ++y) {
      const auto* row = image.pixels.data() + (std::size_t{y} * image.width + from) * 3;
      part.pixels.insert(part.pixels.end(), row, row + (to - from) * 3);
    }
    return part;
  };
  EXPECT_LE(testing::largest_difference(columns(decoded, 0, 24), columns(expected, 0, 24)), 6);
  EXPECT_LE(testing::largest_difference(columns(decoded, 40, 64), columns(expected, 40, 64)), 6);
}

TEST_F(Photo, ThumbnailFitsTheBoxEnlargingSmallPictures) {
  const struct {
    std::uint32_t width, height;
    PictureSize thumbnail;
  } cases[] = {{40, 20, {160, 80}}, {1000, 500, {160, 80}}, {160, 160, {160, 160}}, {5, 1000, {1, 160}}, {1, 1, {160, 160}}};
  for (const auto& c : cases) {
    const auto thumbnail = make_thumbnail(gradient(c.width, c.height));
    ASSERT_TRUE(thumbnail) << c.width << " x " << c.height;
    const auto jpeg = testing::read_jpeg(*thumbnail);
    EXPECT_EQ(jpeg.width, static_cast<int>(c.thumbnail.width)) << c.width << " x " << c.height;
    EXPECT_EQ(jpeg.height, static_cast<int>(c.thumbnail.height)) << c.width << " x " << c.height;
    EXPECT_EQ(jpeg.subsampling, TJSAMP_444);
  }
  EXPECT_FALSE(make_thumbnail(Image{0, 0, 3, {}}));
}

TEST_F(Photo, ThumbnailReductionAveragesEverySourcePixel) {
  // One white pixel in the middle of every 3 × 3 block: a filter that samples would see only
  // white or only black; the mean of each block is 255 / 9.
  const Image dots = testing::picture(480, 480, 3, [](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t v = x % 3 == 1 && y % 3 == 1 ? 255 : 0;
    return testing::Colour{v, v, v};
  });
  const auto thumbnail = make_thumbnail(dots);
  ASSERT_TRUE(thumbnail);
  EXPECT_LE(testing::largest_difference(testing::read_jpeg(*thumbnail).rgb, testing::solid(160, 160, 3, {28, 28, 28})), 2);
}

TEST_F(Photo, ThumbnailTakesTheFirstQualityThatFits32768Bytes) {
  const auto smooth = make_thumbnail(gradient(300, 200));
  ASSERT_TRUE(smooth);
  EXPECT_EQ(testing::read_jpeg(*smooth).first_luma_step, testing::luma_step_of_quality(70));

  const Image busy = noise(160);
  ASSERT_GT(reference_jpeg(busy, 70, TJSAMP_444).size(), kLargestThumbnail);
  const auto thumbnail = make_thumbnail(busy);
  ASSERT_TRUE(thumbnail);
  EXPECT_LE(thumbnail->size(), kLargestThumbnail);
  EXPECT_EQ(testing::read_jpeg(*thumbnail).first_luma_step, testing::luma_step_of_quality(50));
  EXPECT_EQ(*thumbnail, reference_jpeg(busy, 50, TJSAMP_444));
}

TEST_F(Photo, ClipboardBufferMustHoldTheWholePictureAndItsRestIsIgnored) {
  const std::string corrupted = message("gui-backend-prepare-clipboard-photo-1");
  const auto clipboard = [](std::uint32_t width, std::uint32_t height, std::size_t bytes) {
    common::Bytes rgba(bytes);
    for (std::size_t i = 0; i < bytes; ++i) rgba[i] = static_cast<std::uint8_t>(i < 400 ? i * 7 : 0xEE);
    return ClipboardImage{width, height, std::move(rgba)};
  };
  const auto short_buffer = prepare_clipboard_photo(clipboard(10, 10, 399));
  ASSERT_FALSE(short_buffer);
  EXPECT_EQ(short_buffer.error().text(), corrupted);

  const auto exact = prepare_clipboard_photo(clipboard(10, 10, 400));
  const auto longer = prepare_clipboard_photo(clipboard(10, 10, 500));
  ASSERT_TRUE(exact) << exact.error().text();
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->jpeg, exact->jpeg);
  EXPECT_EQ(testing::read_jpeg(exact->jpeg).width, 10);

  // Sizes whose byte count does not fit 64 bits, one of them wrapping round to exactly 0.
  for (const auto& [width, height] : {std::pair{0xFFFF'FFFFu, 0xFFFF'FFFFu}, std::pair{0x8000'0000u, 0x8000'0000u}}) {
    const auto overflowing = prepare_clipboard_photo(clipboard(width, height, 16));
    ASSERT_FALSE(overflowing);
    EXPECT_EQ(overflowing.error().text(), corrupted);
  }
}

TEST_F(Photo, AnEmptyPictureFailsWithTheEncodersError) {
  const auto empty = prepare_clipboard_photo(ClipboardImage{0, 0, {}});
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().text().starts_with(message("gui-backend-encode-jpeg-1", {{"e", ""}}))) << empty.error().text();
}

}  // namespace
}  // namespace tirna::backend::media_tests
