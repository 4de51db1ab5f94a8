// Built-in emoji textures, picture textures and the invite QR code.

#include <gtest/gtest.h>

#include "frame_driver_test.hpp"
#include "textures/builtin_emoji.hpp"
#include "textures/invite_qr.hpp"
#include "textures/named_texture.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"

namespace tirna::gui::textures_tests {
namespace {

namespace ui = platform::ui;

// Checks emoji and picture textures, and the invite QR code both as a bare module matrix and as
// drawn. Tests that make textures run their code inside a frame, through in_frame or a frame set
// on the driver; the tests that only encode need no fixture. format_bits and finder_at read a
// matrix back on their own, so the encoder is held against the standard's layout and not against
// itself.
class Textures : public testing::FrameDriverTest {
 protected:
  // Runs `body` inside a frame, where textures may be made.
  void in_frame(const std::function<void()>& body) {
    driver().set_frame([&] { ui::central_panel(body); });
    driver().run_frame();
  }
};

TEST_F(Textures, EveryBuiltInEmojiBecomesOneTextureOfItsName) {
  EmojiTextures cache;
  in_frame([&] {
    for (const char* emoji : {"❤️", "👍", "😂", "😮", "😢", "🙂"}) {
      const NamedTexture* t = decode_builtin_emoji(cache, emoji);
      // A failed ASSERT leaves only this lambda, so the cache size after the frame is still
      // checked.
      ASSERT_NE(t, nullptr) << emoji;
      EXPECT_EQ(t->name, std::string("emoji-") + emoji);
      EXPECT_EQ(t->texture.size(), (ui::Vec2{72, 72}));
    }
  });
  EXPECT_EQ(cache.size(), 6u);
}

TEST_F(Textures, TheSameEmojiGivesTheSameTextureAndOthersLeaveTheCacheAlone) {
  EmojiTextures cache;
  in_frame([&] {
    const NamedTexture* first = decode_builtin_emoji(cache, "👍");
    const NamedTexture* second = decode_builtin_emoji(cache, "👍");
    ASSERT_NE(first, nullptr);
    // The pointers must match as well as the ids: the second call hands out the same cache entry.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->texture.id(), second->texture.id());
    // Near misses: the heart without its variation selector, a trailing space, and the first three
    // bytes of the four-byte thumbs-up. None may match or be stored, so the cache still holds one
    // entry afterwards.
    for (const char* other : {"❤", "👎", "", "👍 ", "\xF0\x9F\x91"}) {
      EXPECT_EQ(decode_builtin_emoji(cache, other), nullptr) << other;
    }
  });
  EXPECT_EQ(cache.size(), 1u);
}

TEST_F(Textures, ABuiltInEmojiIsDrawnAsAPictureAndAnyOtherAsText) {
  EmojiTextures cache;
  driver().set_frame([&] {
    ui::central_panel([&] {
      builtin_emoji_image(cache, "🙂");
      builtin_emoji_image(cache, "🦊");
    });
  });
  driver().run_until_idle();
  const auto picture = ui::find_label("🙂", ui::Role::Image);
  ASSERT_TRUE(picture);
  // The picture is drawn at 16 by 16, although its texture is 72 by 72.
  EXPECT_EQ(picture->rect.size(), (ui::Vec2{16, 16}));
  EXPECT_TRUE(ui::find_label("🦊", ui::Role::Text));
}

TEST_F(Textures, PictureTexturesAreNamedByKindAndId) {
  // Parsed from upper case on purpose: the texture name below must carry the id in lower case.
  const auto id = *common::Uuid::parse("6F1C2A9E-3B4D-4C5E-8F70-0123456789AB");
  in_frame([&] {
    backend::DecodedImage image{3, 2, common::Bytes(3 * 2 * 4, 9)};
    auto t = load_image_texture("user-avatar", id, image);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->name, "user-avatar-6f1c2a9e-3b4d-4c5e-8f70-0123456789ab");
    EXPECT_EQ(t->texture.size(), (ui::Vec2{3, 2}));
    // Three by two pixels at four bytes each need 24 bytes; 23 are left, and the load must give no
    // texture.
    image.rgba.pop_back();
    EXPECT_FALSE(load_image_texture("sticker", id, image).has_value()) << "fewer bytes than the size";
  });
}

// The 15 format bits next to the top-left finder, read back as the standard lays them out.
int format_bits(const QrModules& m) {
  int bits = 0;
  // The first module read ends up as the highest bit: (8, 0) becomes bit 14 and (0, 8) becomes bit
  // 0.
  const auto push = [&](int r, int c) { bits = (bits << 1) | (m.at(r, c) ? 1 : 0); };
  for (int c = 0; c <= 5; ++c) push(8, c);
  // Column 6, and row 6 on the way up, belong to the timing patterns, so both are skipped. That
  // leaves 6 + 3 + 6 = 15 modules.
  push(8, 7);
  push(8, 8);
  push(7, 8);
  for (int r = 5; r >= 0; --r) push(r, 8);
  return bits;
}

// Expects a dark outer ring, a light gap one module wide and a dark 3 by 3 core. Light modules are
// compared too, so a filled square fails. The 7 by 7 area must lie inside the symbol.
bool finder_at(const QrModules& m, int top, int left) {
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 7; ++c) {
      const bool ring = r == 0 || r == 6 || c == 0 || c == 6;
      const bool core = r >= 2 && r <= 4 && c >= 2 && c <= 4;
      if (m.at(top + r, left + c) != (ring || core)) return false;
    }
  }
  return true;
}

TEST(InviteQr, IsAValidSymbolAtLevelM) {
  for (const std::string& link : {std::string("https://node.example/join/6f1c2a9e-3b4d-4c5e-8f70-0123456789ab"),
                                 std::string("hi"), std::string(1000, 'x')}) {
    const auto m = encode_qr(link);
    ASSERT_TRUE(m) << link.size();
    // A symbol has 17 + 4 * version modules per side, so a side of 21 is version 1.
    ASSERT_EQ((m->side - 17) % 4, 0);
    const int version = (m->side - 17) / 4;
    EXPECT_TRUE(finder_at(*m, 0, 0));
    EXPECT_TRUE(finder_at(*m, 0, m->side - 7));
    EXPECT_TRUE(finder_at(*m, m->side - 7, 0));
    // The timing patterns run between the finders and their light borders, dark at even positions;
    // on a side of 21 that is positions 8 to 12.
    for (int i = 8; i < m->side - 8; ++i) {
      EXPECT_EQ(m->at(6, i), i % 2 == 0) << "timing row";
      EXPECT_EQ(m->at(i, 6), i % 2 == 0) << "timing column";
    }
    // Format information: level M is 00, and the bits must be a valid BCH code word.
    const int format = format_bits(*m) ^ 0x5412;
    EXPECT_EQ(format >> 13, 0) << "error correction level M";
    int remainder = format;
    // Polynomial division without carries by the generator 0x537, whose top bit is bit 10.
    // Shifting it by bit - 10 lines it up with the highest bit still set and clears it. A valid
    // code word leaves no remainder.
    for (int bit = 14; bit >= 10; --bit) {
      if (remainder & (1 << bit)) remainder ^= 0x537 << (bit - 10);
    }
    EXPECT_EQ(remainder, 0) << "format bits";
    // Level M capacity in bytes of the smallest symbol: "hi" fits version 1.
    if (link == "hi") {
      EXPECT_EQ(version, 1);
    }
  }
}

TEST(InviteQr, APictureOfVersionOneIs174PixelsWithItsQuietZone) {
  const auto m = encode_qr("hi");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->side, 21);
  const backend::DecodedImage picture = qr_picture(*m);
  ASSERT_EQ(picture.width, 174u);
  ASSERT_EQ(picture.height, 174u);
  const auto grey = [&](int x, int y) { return picture.rgba[(std::size_t(y) * 174 + std::size_t(x)) * 4]; };
  for (int y = 0; y < 174; ++y) {
    for (int x = 0; x < 174; ++x) {
      // Each module is 6 pixels wide and the quiet zone 4 modules, so the side is (21 + 2 * 4) * 6
      // = 174. Pixel 23 gives 23 / 6 - 4 = -1, still quiet zone, and pixel 24 gives module 0.
      const int r = y / 6 - 4;
      const int c = x / 6 - 4;
      const bool dark = r >= 0 && r < 21 && c >= 0 && c < 21 && m->at(r, c);
      ASSERT_EQ(grey(x, y), dark ? 0 : 255) << x << "," << y;
      ASSERT_EQ(picture.rgba[(std::size_t(y) * 174 + std::size_t(x)) * 4 + 3], 255);
    }
  }
}

TEST(InviteQr, TooLongALinkHasNoSymbol) { EXPECT_FALSE(encode_qr(std::string(3000, 'x'))); }

TEST_F(Textures, TheQrCodeIsMadeOncePerLinkAndALinkTooLongKeepsTheOldOne) {
  ASSERT_TRUE(i18n::set_language("en"));
  InviteQrCache cache;
  std::string link = "https://node.example/c/6f1c2a9e-3b4d-4c5e-8f70-0123456789ab";
  // The frame captures link by reference, so assigning to it below changes what the next frame
  // draws.
  driver().set_frame([&] { ui::central_panel([&] { render_invite_link(link, cache); }); });
  driver().run_until_idle();
  ASSERT_TRUE(cache.texture);
  EXPECT_EQ(cache.link, link);
  EXPECT_EQ(cache.texture->name, "invite-qr-" + link);
  const ui::TextureId first = cache.texture->texture.id();
  driver().run_frames(3);
  EXPECT_EQ(cache.texture->texture.id(), first) << "the same link makes no new code";
  EXPECT_TRUE(ui::find_label("Copy link", ui::Role::Button));

  link = "https://node.example/c/1a2b8f1f-f1fd-42a2-9755-d4c13a902931";
  driver().run_frame();
  EXPECT_EQ(cache.link, link);
  EXPECT_EQ(cache.texture->name, "invite-qr-" + link);

  const std::string kept = link;
  link = std::string(3000, 'x');
  driver().run_frame();
  // A link that cannot be encoded leaves both fields of the cache as they were, so the stored link
  // still matches the texture shown.
  EXPECT_EQ(cache.link, kept);
  ASSERT_TRUE(cache.texture);
  EXPECT_EQ(cache.texture->name, "invite-qr-" + kept);
}

}  // namespace
}  // namespace tirna::gui::textures_tests
