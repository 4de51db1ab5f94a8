#include "tirna/backend/media/decode_image.hpp"

#include <gtest/gtest.h>

#include "tirna/testing/allocation_watch.hpp"
#include "tirna/testing/hostile_pictures.hpp"
#include "core_test_support.hpp"
#include "media_test_support.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::backend::media_tests {
namespace {

using core::testing::message;
using testing::Colour;

class DecodeImage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
};

Colour rgba_at(const DecodedImage& image, std::size_t x, std::size_t y) {
  const std::uint8_t* p = image.rgba.data() + (y * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

int colour_distance(Colour a, Colour b) {
  int largest = 0;
  for (int k = 0; k < 4; ++k) largest = std::max(largest, std::abs(int{a[k]} - int{b[k]}));
  return largest;
}

// Scanlines of a 16-bit RGB picture whose every sample is `sample`, filter type 0.
common::Bytes rgb16_rows(std::uint32_t width, std::uint32_t height, std::uint16_t sample) {
  common::Bytes rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    for (std::uint32_t i = 0; i < width * 3; ++i) rows.insert(rows.end(), {std::uint8_t(sample >> 8), std::uint8_t(sample)});
  }
  return rows;
}

TEST_F(DecodeImage, EveryLayoutBecomesRgbaAndKeepsItsOwnLayoutWhenRead) {
  const auto two_colours = [](Colour left, Colour right) {
    return [=](std::uint32_t x, std::uint32_t) { return x < 4 ? left : right; };
  };
  const struct {
    const char* name;
    common::Bytes file;
    std::uint8_t own_channels;
    Colour left, right;  // expected RGBA of the left and right halves
    int tolerance;
  } cases[] = {
      {"PNG RGBA, translucent colours kept unpremultiplied",
       testing::png_of(testing::picture(8, 3, 4, two_colours({200, 100, 50, 0}, {10, 20, 30, 128}))), 4,
       {200, 100, 50, 0}, {10, 20, 30, 128}, 0},
      {"PNG RGB", testing::png_of(testing::picture(8, 3, 3, two_colours({1, 2, 3}, {250, 251, 252}))), 3,
       {1, 2, 3, 255}, {250, 251, 252, 255}, 0},
      {"PNG grey", testing::png_of(testing::picture(8, 3, 1, two_colours({77}, {199}))), 1,
       {77, 77, 77, 255}, {199, 199, 199, 255}, 0},
      {"PNG grey with alpha", testing::png_of(testing::picture(8, 3, 2, two_colours({77, 10}, {199, 255}))), 2,
       {77, 77, 77, 10}, {199, 199, 199, 255}, 0},
      {"PNG of 16-bit samples", testing::handmade_png(8, 3, 16, 2, rgb16_rows(8, 3, 0x8080)), 3,
       {128, 128, 128, 255}, {128, 128, 128, 255}, 1},
      {"JPEG colour", testing::jpeg_of(testing::solid(8, 3, 3, {40, 160, 220, 255})), 3,
       {40, 160, 220, 255}, {40, 160, 220, 255}, 3},
      {"JPEG grey", testing::jpeg_of(testing::solid(8, 3, 1, {90, 0, 0, 0})), 1,
       {90, 90, 90, 255}, {90, 90, 90, 255}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode_image(c.file);
    ASSERT_TRUE(image) << image.error().text();
    ASSERT_EQ(image->width, 8u);
    ASSERT_EQ(image->height, 3u);
    ASSERT_EQ(image->rgba.size(), 8u * 3 * 4);
    EXPECT_LE(colour_distance(rgba_at(*image, 0, 1), c.left), c.tolerance);
    EXPECT_LE(colour_distance(rgba_at(*image, 7, 2), c.right), c.tolerance);
    const auto own = read_image(c.file, kChosenFileLimits);
    ASSERT_TRUE(own) << own.error().text();
    EXPECT_EQ(own->channels, c.own_channels);
    EXPECT_EQ(own->pixels.size(), std::size_t{8} * 3 * c.own_channels);
  }
}

TEST_F(DecodeImage, FormatIsToldByTheContentAndDamageGivesTheDecodersText) {
  const std::string damaged = message("gui-backend-decode-image-3", {{"e", ""}});
  common::Bytes png = testing::png_of(testing::solid(8, 8, 3, {1, 2, 3, 255}));
  common::Bytes bad_crc = png;
  bad_crc[29] ^= 0xFF;  // the last byte of the header chunk's CRC
  common::Bytes cut_png(png.begin(), png.begin() + 20);
  common::Bytes jpeg = testing::jpeg_of(testing::solid(8, 8, 3, {1, 2, 3, 255}));
  common::Bytes bad_jpeg(jpeg.begin(), jpeg.begin() + 3);
  bad_jpeg.insert(bad_jpeg.end(), 64, 0x5A);
  const struct {
    const char* name;
    common::Bytes bytes;
    std::string refusal_start;
  } cases[] = {
      {"empty", {}, message("gui-backend-decode-image-1")},
      {"GIF", testing::bytes_of("GIF89a\x01\x00\x01\x00"), message("gui-backend-decode-image-1")},
      {"text", testing::bytes_of("not a picture at all"), message("gui-backend-decode-image-1")},
      {"PNG with a broken header checksum", bad_crc, damaged},
      {"PNG cut inside its header", cut_png, damaged},
      {"JPEG with noise after its start", bad_jpeg, damaged},
  };
  for (const auto& c : cases) {
    const auto image = decode_image(c.bytes);
    ASSERT_FALSE(image) << c.name;
    EXPECT_TRUE(image.error().text().starts_with(c.refusal_start)) << c.name << ": " << image.error().text();
  }
}

TEST_F(DecodeImage, JpegDataThatEndsEarlyIsRefusedAsDamaged) {
  // White above, busy below, so most of the file is the lower half that is cut away.
  const Image picture = testing::picture(256, 256, 3, [](std::uint32_t x, std::uint32_t y) {
    const auto busy = static_cast<std::uint8_t>((x * 7919 + y * 104729) % 251);
    return y < 32 ? Colour{250, 250, 250} : Colour{busy, static_cast<std::uint8_t>(255 - busy), busy};
  });
  common::Bytes jpeg = testing::jpeg_of(picture);
  jpeg.resize(jpeg.size() / 2);
  const auto image = decode_image(jpeg);
  ASSERT_FALSE(image);
  EXPECT_TRUE(image.error().text().starts_with(message("gui-backend-decode-image-3", {{"e", ""}}))) << image.error().text();
}

// Files a peer or the node could send: each is refused, and none makes the decoder allocate the
// picture it claims. (How long each takes is measured in bench/backend_media.)
TEST_F(DecodeImage, HostilePicturesAreRefusedBeforeTheyCostTheirClaimedSize) {
  const std::string damaged = message("gui-backend-decode-image-3", {{"e", ""}});
  const auto too_large = [](const char* width, const char* height) {
    return message("gui-backend-decode-image-2", {{"width", width}, {"height", height}});
  };
  const struct {
    const char* name;
    common::Bytes file;
    const PictureLimits& limits;
    std::string refusal_start;
    std::size_t largest_allocation;
  } cases[] = {
      {"a 16 x 16 JPEG claiming 8192 x 8192", tirna::testing::baseline_jpeg_claiming(8192, 8192),
       kReceivedPictureLimits, too_large("8192", "8192"), 1u << 20},
      {"a PNG of one row claiming 8192 x 8192", testing::handmade_png(8192, 8192, 8, 6, common::Bytes(1 + 8192 * 4, 0)),
       kReceivedPictureLimits, too_large("8192", "8192"), 1u << 20},
      {"a 16 x 16 JPEG claiming a thumbnail's 1024 x 1024", tirna::testing::baseline_jpeg_claiming(1024, 1024),
       kReceivedThumbnailLimits, damaged, 4u << 20},
      {"a thumbnail of 300 empty scans claiming 8192 x 8192",
       tirna::testing::progressive_jpeg_with_empty_scans(8192, 8192, 300), kReceivedThumbnailLimits,
       too_large("8192", "8192"), 1u << 20},
      {"a thumbnail of 300 empty scans claiming 1024 x 1024",
       tirna::testing::progressive_jpeg_with_empty_scans(1024, 1024, 300), kReceivedThumbnailLimits, damaged,
       4u << 20},
      {"an avatar of 1500 empty scans claiming 2048 x 2048",
       tirna::testing::progressive_jpeg_with_empty_scans(2048, 2048, 1500), kReceivedPictureLimits,
       too_large("2048", "2048"), 1u << 20},
      {"an avatar of 1500 empty scans claiming 1024 x 1024",
       tirna::testing::progressive_jpeg_with_empty_scans(1024, 1024, 1500), kReceivedPictureLimits, damaged,
       4u << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tirna::testing::AllocationProbe probe(64u << 20);
    const auto image = decode_image(c.file, c.limits);
    EXPECT_LE(probe.largest(), c.largest_allocation);
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().text().starts_with(c.refusal_start)) << image.error().text();
  }
}

TEST_F(DecodeImage, AProgressiveJpegAndASmallDenseOneStillDecode) {
  const auto progressive = decode_image(tirna::testing::progressive_jpeg_with_empty_scans(16, 16, 0));
  ASSERT_TRUE(progressive) << progressive.error().text();
  EXPECT_EQ(progressive->width, 16u);
  // A flat picture packs far more pixels into a byte than the bound allows for large ones.
  const common::Bytes flat = testing::jpeg_of(testing::solid(1024, 1024, 3, {250, 250, 250, 255}));
  ASSERT_GT(1024u * 1024 / flat.size(), kReceivedPixelsPerByte);
  EXPECT_TRUE(decode_image(flat, kReceivedThumbnailLimits));
}

TEST_F(DecodeImage, HugeSizeInASmallFileIsRefusedFromTheHeaderWithoutAllocatingThePixels) {
  // One scanline of pixel data: decoding would need 40,000 × 40,000 × 4 bytes first.
  const common::Bytes png = testing::handmade_png(40'000, 40'000, 8, 6, common::Bytes(1 + 40'000 * 4, 0));
  const common::Bytes jpeg = testing::jpeg_claiming(40'000, 40'000);
  ASSERT_LT(png.size(), 1000u);
  ASSERT_LT(jpeg.size(), 1000u);
  const std::string too_large = message("gui-backend-decode-image-2", {{"width", "40000"}, {"height", "40000"}});
  for (const auto& [name, file] : {std::pair{"PNG", png}, std::pair{"JPEG", jpeg}}) {
    for (const PictureLimits& limits : {kReceivedPictureLimits, kChosenFileLimits}) {
      tirna::testing::AllocationProbe probe(256u << 20);
      const auto decoded = decode_image(file, limits);
      const auto read = read_image(file, limits);
      EXPECT_LT(probe.largest(), 1u << 20) << name;
      ASSERT_FALSE(decoded) << name;
      ASSERT_FALSE(read) << name;
      EXPECT_EQ(decoded.error().text(), too_large) << name;
      EXPECT_EQ(read.error().text(), too_large) << name;
    }
  }
}

TEST_F(DecodeImage, PicturesFromOthersMayHave8192PixelsASide) {
  const auto grey_png = [](std::uint32_t width, std::uint32_t height) {
    return testing::png_of(testing::solid(width, height, 1, {128}));
  };
  const auto colour_jpeg = [](std::uint32_t width, std::uint32_t height) {
    return testing::jpeg_of(testing::solid(width, height, 3, {9, 9, 9, 255}));
  };
  const struct {
    std::uint32_t width, height;
    common::Bytes (*make)(std::uint32_t, std::uint32_t);
    const PictureLimits& limits;
    bool accepted;
  } cases[] = {
      {8192, 1, grey_png, kReceivedPictureLimits, true},
      {8193, 1, grey_png, kReceivedPictureLimits, false},
      {1, 8193, grey_png, kReceivedPictureLimits, false},
      {8193, 8, colour_jpeg, kReceivedPictureLimits, false},
      {1025, 1, grey_png, kReceivedThumbnailLimits, false},
      {16384, 2, grey_png, kChosenFileLimits, true},  // the user's own files may be larger
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const auto image = decode_image(c.make(c.width, c.height), c.limits);
    ASSERT_EQ(image.has_value(), c.accepted) << (image ? "" : image.error().text());
    if (image) {
      EXPECT_EQ(image->width, c.width);
    } else {
      EXPECT_EQ(image.error().text(), message("gui-backend-decode-image-2", {{"width", std::to_string(c.width)},
                                                                            {"height", std::to_string(c.height)}}));
    }
  }
}

TEST_F(DecodeImage, AThumbnailLongerThan32768BytesIsRefusedBeforeDecoding) {
  common::Bytes fits = testing::png_of(testing::solid(4, 4, 3, {1, 2, 3, 255}));
  fits.resize(32'768, 0);  // bytes after the end chunk are never read
  common::Bytes too_long = fits;
  too_long.push_back(0);
  EXPECT_TRUE(decode_image(fits, kReceivedThumbnailLimits));
  const auto refused = decode_image(too_long, kReceivedThumbnailLimits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), message("gui-backend-decode-image-4", {{"bytes", "32769"}}));
  EXPECT_TRUE(decode_image(too_long));
}

}  // namespace
}  // namespace tirna::backend::media_tests
