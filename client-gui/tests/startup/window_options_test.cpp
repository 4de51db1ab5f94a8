/*
 * Checks the main window's starting options and samples two pixels of its icon, without opening a
 * window.
 */
#include <gtest/gtest.h>

#include "startup/window_options.hpp"

namespace tirna::gui::startup_tests {
namespace {

TEST(MainWindowOptions, OpensAtItsSizeNotMaximisedWithTheProgramIcon) {
  const auto options = main_window_options();
  EXPECT_EQ(options.title, "Tirna");
  EXPECT_EQ(options.width, 1200);
  EXPECT_EQ(options.height, 800);
  EXPECT_EQ(options.min_width, 480);
  EXPECT_EQ(options.min_height, 360);
  EXPECT_FALSE(options.maximised);
  ASSERT_TRUE(options.icon.has_value());
  EXPECT_EQ(options.icon->width, 256);
  EXPECT_EQ(options.icon->height, 256);
  // Four bytes per pixel, row by row; the size must hold before the lambda below indexes into the
  // buffer.
  ASSERT_EQ(options.icon->rgba.size(), 256u * 256 * 4);
  // The middle of the icon is its teal disc, its corner transparent.
  const auto pixel = [&](int x, int y) { return &options.icon->rgba[(std::size_t(y) * 256 + x) * 4]; };
  EXPECT_EQ(pixel(128, 128)[3], 255);
  // Teal has more blue (byte 2) than red (byte 0), so swapped channels would fail here.
  EXPECT_GT(pixel(128, 128)[2], pixel(128, 128)[0]);
  EXPECT_EQ(pixel(0, 0)[3], 0);
}

}  // namespace
}  // namespace tirna::gui::startup_tests
