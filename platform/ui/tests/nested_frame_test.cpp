// A frame inside a frame keeps both fills and the contents on top of them.

#include "driver_fixture.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui {
namespace {

// Draws a red frame with green text inside a blue frame, reads the rendered picture back and
// counts pixels of each colour within the rects the frames returned. A fill painted over what it
// should lie beneath would leave too few pixels of the covered colour.
class NestedFrameTest : public DriverTest {};

// Counts exact matches and ignores alpha, so blended glyph edges are left out. The rect must lie
// within the picture: in one 1200 wide, pixel (10, 2) starts at byte (2 * 1200 + 10) * 4 = 9640.
int pixels_of(const Image& image, Rect rect, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  int count = 0;
  for (int y = int(rect.min.y); y < int(rect.max.y); ++y) {
    for (int x = int(rect.min.x); x < int(rect.max.x); ++x) {
      const std::uint8_t* p = &image.rgba[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4];
      if (p[0] == r && p[1] == g && p[2] == b) ++count;
    }
  }
  return count;
}

TEST_F(NestedFrameTest, InnerAndOuterFillsAndTheTextAreAllDrawn) {
  Response outer;
  Response inner;
  driver().set_frame([&] {
    central_panel([&] {
      FrameLook o;
      o.fill = rgb(0x0000C0);
      o.margins = Margins::all(20);
      outer = frame("outer", o, [&] {
        FrameLook i;
        i.fill = rgb(0xC00000);
        i.margins = Margins::all(10);
        inner = frame("inner", i, [] {
          TextLook look;
          look.color = rgb(0x00FF00);
          look.size = 20;
          label("XXXX", look);
        });
      });
    });
  });
  driver().run_until_idle();
  const Image picture = driver().read_back();
  EXPECT_GT(pixels_of(picture, outer.rect, 0, 0, 0xC0), 100);
  EXPECT_GT(pixels_of(picture, inner.rect, 0xC0, 0, 0), 100);
  EXPECT_GT(pixels_of(picture, inner.rect, 0, 0xFF, 0), 20) << "the text stays on top of the fills";
}

}  // namespace
}  // namespace tirna::platform::ui
