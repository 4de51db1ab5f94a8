// A window opens with the looks the program gives it: the first atlas, baked while the window
// opened, is in their text size, so the frames draw in it without baking again; and with its icon.

#include "driver_fixture.hpp"
#include "tirna/platform/ui/fonts.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {
namespace {

class WindowOpenTest : public DriverTest {
 protected:
  // The height of a label once the frames settled, and the atlas generation they drew with.
  std::pair<float, std::uint64_t> settled_label() {
    float height = 0;
    std::uint64_t generation = 0;
    driver().set_frame([&] {
      central_panel([&] {
        height = label("Tirna").rect.height();
        generation = fonts_generation();
      });
    });
    driver().run_until_idle();
    return {height, generation};
  }
};

TEST_F(WindowOpenTest, FramesDrawInTheGivenTextSizeWithTheAtlasBakedWhileOpening) {
  const auto [default_height, default_generation] = settled_label();
  EXPECT_EQ(default_generation, 1u);

  DriverOptions options;
  options.dark_style = default_dark_style();
  options.dark_style->text_sizes[static_cast<std::size_t>(TextStyle::Body)] = 26;
  start(options);
  const auto [height, generation] = settled_label();
  EXPECT_EQ(generation, 1u) << "a frame baked the atlas again";
  EXPECT_GT(height, default_height * 1.6f);
}

TEST_F(WindowOpenTest, TheWindowGivesTheDesktopItsIcon) {
  EXPECT_FALSE(driver().icon().has_value()) << "a window given no icon keeps the system's";

  // Four different pixels, one half transparent: the rows and the channels keep their order.
  const Image icon{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 128}};
  DriverOptions options;
  options.icon = icon;
  start(options);
  const auto shown = driver().icon();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->width, 2);
  EXPECT_EQ(shown->height, 2);
  EXPECT_EQ(shown->rgba, icon.rgba);
}

}  // namespace
}  // namespace tirna::platform::ui
