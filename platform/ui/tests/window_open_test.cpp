// A window opens with the looks the program gives it: the first atlas, baked while the window
// opened, is in their text size, so the frames draw in it without baking again.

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

}  // namespace
}  // namespace tirna::platform::ui
