// What the window shows: the demo screen against a stored picture, colour emoji, and textures
// that outlive their owner until the frame that draws them is rendered.

#include <GL/gl.h>

#include <cstdlib>
#include <filesystem>

#include "demo_frame.hpp"
#include "driver_fixture.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/texture.hpp"

namespace tirna::platform::ui {
namespace {

const std::filesystem::path fixtures = TIRNA_UI_FIXTURES;

// Pixels in `rect` whose channels spread more than `spread`: colour, not the grey of text or the
// background.
int coloured_pixels(const Image& image, Rect rect, int spread = 80) {
  int count = 0;
  for (int y = int(rect.min.y); y < int(rect.max.y) && y < image.height; ++y) {
    for (int x = int(rect.min.x); x < int(rect.max.x) && x < image.width; ++x) {
      const std::uint8_t* p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
      const int hi = std::max({p[0], p[1], p[2]});
      const int lo = std::min({p[0], p[1], p[2]});
      if (hi - lo > spread) ++count;
    }
  }
  return count;
}

class PictureTest : public DriverTest {
 protected:
  void draw_demo() {
    driver().set_frame([this] { demo::draw_demo(state_); });
    driver().run_until_idle();
  }
  void expect_as_stored(const char* file) {
    const Image picture = driver().read_back();
    ASSERT_EQ(picture.width, 1200);
    ASSERT_EQ(picture.height, 800);
    const auto stored = fixtures / file;
    if (std::getenv("TIRNA_UI_WRITE_PICTURES")) {
      ASSERT_TRUE(write_png(picture, stored).has_value());
    }
    auto expected = read_png(stored);
    ASSERT_TRUE(expected.has_value()) << expected.error().chain_text();
    const ImageDifference d = compare_images(picture, *expected, 40);
    EXPECT_TRUE(d.same_size);
    EXPECT_LE(d.differing_fraction(picture), 0.01) << d.differing_pixels << " pixels differ; to look: "
                                                    << "TIRNA_UI_WRITE_PICTURES=1 rewrites " << stored;
  }
  demo::DemoState state_;
};

TEST_F(PictureTest, TheDemoScreenLooksAsStored) {
  draw_demo();
  expect_as_stored("demo.png");
}

TEST_F(PictureTest, TheDialogDimsTheScreenBehindIt) {
  state_.dialog_open = true;
  draw_demo();
  expect_as_stored("demo-dialog.png");
}

TEST_F(PictureTest, EmojiKeepTheirColoursAndPlainTextHasNone) {
  draw_demo();
  const Image picture = driver().read_back();
  const auto emoji = find_label("Звонок 🛡 🔒 📌", Role::Text);
  const auto plain = find_label("A censorship-resistant messenger", Role::Text);
  ASSERT_TRUE(emoji && plain);
  EXPECT_GT(coloured_pixels(picture, emoji->rect), 200);
  EXPECT_EQ(coloured_pixels(picture, plain->rect), 0);
}

// A symbol the font draws both ways is in colour where it is asked for as emoji (U+FE0F after it)
// or is shown as emoji by default (☕), and stays text otherwise.
TEST_F(PictureTest, SymbolsAskedForAsEmojiAreInColour) {
  bool with_emoji = false;
  driver().set_frame([&] {
    central_panel([&] {
      label("✌ ❤");
      label("©️ 1️");
      label("☕");
      if (with_emoji) label("✌️ ❤️");
    });
  });
  driver().run_until_idle();
  // The cup of coffee is pale: any tint counts.
  const auto coloured = [&](std::string_view text) {
    const auto found = find_label(text, Role::Text);
    EXPECT_TRUE(found) << text;
    return found ? coloured_pixels(driver().read_back(), found->rect, 30) : 0;
  };
  EXPECT_EQ(coloured("✌ ❤"), 0);
  EXPECT_EQ(coloured("©️ 1️"), 0) << "Latin-1 and digits keep their text";
  EXPECT_GT(coloured("☕"), 5);
  with_emoji = true;
  driver().run_until_idle();
  EXPECT_GT(coloured("✌️ ❤️"), 60);
}

TEST_F(PictureTest, ATextureDroppedDuringAFrameIsFreedAfterItIsRendered) {
  const std::vector<std::uint8_t> red(16 * 16 * 4, 255);
  GLuint name = 0;
  bool alive_in_frame = false;
  driver().set_frame([&] {
    central_panel([&] {
      auto texture = Texture::create(16, 16, red, Filter::Nearest);
      ASSERT_TRUE(texture.has_value());
      name = GLuint(texture->id().value);
      Painter::window().image(texture->id(), {{10, 10}, {26, 26}});
      texture = {};  // dropped while the draw list still names it
      alive_in_frame = glIsTexture(name) == GL_TRUE;
    });
  });
  driver().run_frame();
  EXPECT_TRUE(alive_in_frame);
  EXPECT_FALSE(glIsTexture(name));
  const Image picture = driver().read_back();
  const std::uint8_t* p = &picture.rgba[(std::size_t(18) * picture.width + 18) * 4];
  EXPECT_EQ(p[0], 255);  // drawn although dropped
  // Outside a frame a texture is freed at once; one made on no window cannot be made.
  auto later = Texture::create(4, 4, std::vector<std::uint8_t>(64, 0));
  ASSERT_TRUE(later.has_value());
  const GLuint later_name = GLuint(later->id().value);
  later = Texture{};
  EXPECT_FALSE(glIsTexture(later_name));
  EXPECT_FALSE(Texture::create(4, 4, std::vector<std::uint8_t>(63, 0)).has_value());
}

}  // namespace
}  // namespace tirna::platform::ui
