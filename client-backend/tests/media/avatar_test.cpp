/*
 * Tests the making of avatars with pictures whose expected crop is green and blue on a red ground,
 * so a misplaced crop shows up as a wrong colour. One test prepares encoded pictures in memory,
 * the other loads files through the blocking pool and also covers a missing file and one that is
 * no picture. Both judge a good result by decoding the JPEG again.
 */
#include "tirna/backend/media/avatar.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core_test_support.hpp"
#include "media_test_support.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/runtime.hpp"

namespace tirna::backend::media_tests {
namespace {

using core::testing::message;
using testing::Colour;

class Avatar : public ::testing::Test {
 protected:
  // Error texts are compared with catalogue messages below, so the language is fixed first.
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
};

constexpr Colour kOutside{230, 20, 20};
constexpr Colour kLeft{20, 200, 40};
constexpr Colour kRight{30, 60, 220};

// Red outside the square [left, left + side) × [top, top + side); inside, green on its left half
// and blue on its right.
Image framed(std::uint32_t width, std::uint32_t height, std::uint32_t left, std::uint32_t top, std::uint32_t side) {
  return testing::picture(width, height, 3, [=](std::uint32_t x, std::uint32_t y) {
    if (x < left || x >= left + side || y < top || y >= top + side) return kOutside;
    // With left = 50 and side = 200, columns 50 to 149 are green and 150 to 249 are blue.
    return x < left + side / 2 ? kLeft : kRight;
  });
}

// The avatar's two halves are green and blue to their very edges: none of the red outside the
// square got in.
void expect_square_only(const common::Bytes& avatar) {
  const auto jpeg = testing::read_jpeg(avatar);
  // The size is asserted first because the strips below index the pixels as rows of 256.
  ASSERT_EQ(jpeg.width, 256);
  ASSERT_EQ(jpeg.height, 256);
  EXPECT_EQ(jpeg.first_luma_step, testing::luma_step_of_quality(75));
  // Cuts out a strip 100 pixels wide over the full height, starting at column `from`, and returns
  // its largest difference from the plain colour.
  const auto half = [&](std::uint32_t from, Colour colour) {
    Image part{100, 256, 3, {}};
    for (std::uint32_t y = 0; y < 256; ++y) {
      const auto* row = jpeg.rgb.pixels.data() + (std::size_t{y} * 256 + from) * 3;
      part.pixels.insert(part.pixels.end(), row, row + 100 * 3);
    }
    return testing::largest_difference(part, testing::solid(100, 256, 3, colour));
  };
  // The strips cover columns 0 to 99 and 156 to 255. The 56 columns between them are left out,
  // since scaling and JPEG compression blend the two colours where they meet; 12 is the tolerance
  // for compression loss.
  EXPECT_LE(half(0, kLeft), 12);
  EXPECT_LE(half(156, kRight), 12);
}

TEST_F(Avatar, IsTheLargestCentredSquareScaledTo256) {
  const struct {
    std::uint32_t width, height, left, top, side;
  } cases[] = {
      {300, 200, 50, 0, 200},  // the square from x = 50 to 249 over the full height
      {301, 200, 50, 0, 200},  // (301 − 200) / 2 rounds down
      {200, 301, 0, 50, 200},
      {64, 64, 0, 0, 64},      // enlarged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const auto avatar = prepare_avatar(testing::png_of(framed(c.width, c.height, c.left, c.top, c.side)));
    ASSERT_TRUE(avatar) << avatar.error().text();
    expect_square_only(*avatar);
  }
}

TEST_F(Avatar, FileIsReadAndPreparedOnTheBlockingPool) {
  core::testing::TempFolder folder;
  const auto write = [&](const char* name, const common::Bytes& bytes) {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(folder.path() / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
    return folder.path() / name;
  };
  // The square starts at (400 − 200) / 2 = 100.
  const auto picture = write("me.jpg", testing::jpeg_of(framed(400, 200, 100, 0, 200)));
  // Named like a picture but holding text, so reading succeeds and decoding is what fails.
  const auto text = write("notes.png", testing::bytes_of("no picture here"));
  platform::async::Runtime runtime(1, 1);

  const auto avatar = runtime.block_on(load_avatar_image(runtime.blocking_pool(), picture));
  ASSERT_TRUE(avatar) << avatar.error().text();
  expect_square_only(*avatar);

  const auto missing = runtime.block_on(load_avatar_image(runtime.blocking_pool(), folder.path() / "gone.png"));
  ASSERT_FALSE(missing);
  // The system's own reason is part of the message, unlike the decoding error below, which has a
  // fixed text.
  EXPECT_EQ(missing.error().text(), message("gui-backend-load-avatar-image-1", {{"e", "No such file or directory"}}));

  const auto not_a_picture = runtime.block_on(load_avatar_image(runtime.blocking_pool(), text));
  ASSERT_FALSE(not_a_picture);
  EXPECT_EQ(not_a_picture.error().text(), message("gui-backend-decode-image-1"));
}

}  // namespace
}  // namespace tirna::backend::media_tests
