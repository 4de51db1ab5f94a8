// One frame with the pieces side by side: bubbles with markup, mentions and emoji, a quote, a
// preview card, the typing dots, the small widgets and a label with 🛡 🔒 📌 and "Звонок". Its
// picture is written to the path in TIRNA_GUI_PIECES_PICTURE, to be looked at.

#include <gtest/gtest.h>

#include <cstdlib>

#include "bubbles/file_status.hpp"
#include "bubbles/link_preview_card.hpp"
#include "bubbles/reply_quote.hpp"
#include "dates/chat_style.hpp"
#include "frame_driver_test.hpp"
#include "text/message_text.hpp"
#include "textures/builtin_emoji.hpp"
#include "textures/invite_qr.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "widgets/block_button.hpp"
#include "widgets/choice_box.hpp"
#include "widgets/labels.hpp"
#include "widgets/typing_dots.hpp"
#include "widgets/voice_mark.hpp"

namespace tirna::gui::showcase_tests {
namespace {

namespace ui = platform::ui;

constexpr ui::Color kAccent = ui::rgb(0x4FA69E);
const BubbleColours kColours{ui::rgb(0xE8EEF2), ui::rgb(0x000000, 0x40), kAccent};
// parse() gives a result that is dereferenced unchecked, so the text must stay a well-formed UUID.
const common::Uuid kConversation = *common::Uuid::parse("6f1c2a9e-3b4d-4c5e-8f70-0123456789ab");

// What the pieces keep between frames. It lives outside the frame function, so decoded emoji, the
// QR texture and the chosen quality are still there when the next frame is drawn, and the test can
// look at them afterwards.
struct Showcase {
  EmojiTextures emoji;
  PreviewPictures pictures;
  InviteQrCache qr;
  std::vector<core::BlockedUser> blocked;
  bool blocked_asked = false;
  core::voice::MediaQuality quality = core::voice::MediaQuality::Medium;
};

// Sets formats by index and leaves index 0 at its defaults.
MessageTextLook message_look() {
  MessageTextLook look;
  look.formats[1].spoiler = true;
  look.formats[2].face = ui::Face::Bold;
  look.formats[3].face = ui::Face::Oblique;
  look.formats[4].face = ui::Face::Mono;
  look.formats[4].background = ui::rgb(0x2A3432);
  look.mention = kAccent;
  return look;
}

// Draws one message; only the user's own bubbles carry the quote. The first callback accepts just
// "smile" and "like", and the second turns every name but "smile" into 👍, so a new name has to be
// added to both.
void bubble(Showcase& s, std::string_view id, std::string_view text, bool mine) {
  ui::TextJob job;
  append_message_text(
      job, text, message_look(), [](std::string_view name) { return name == "smile" || name == "like"; },
      [&](std::string_view name) {
        const NamedTexture* t = decode_builtin_emoji(s.emoji, name == "smile" ? "🙂" : "👍");
        // An emoji that did not decode gives an empty texture id instead of a null pointer access.
        return t ? t->texture.id() : ui::TextureId{};
      });
  ui::FrameLook look;
  look.fill = mine ? ui::rgb(0x2B5F58) : ui::rgb(0x1F2726);
  look.margins = {10, 10, 6, 6};
  // The last two radii swap with the side, so the tight corner of 4 marks whose message it is.
  look.radius = mine ? ui::Corners{12, 12, 12, 4} : ui::Corners{12, 12, 4, 12};
  look.width = 440;
  ui::frame(id, look, [&] {
    if (mine) reply_quote("quote", "anna", "Звонок в семь? Call at seven?", true, kColours);
    // 420 is the bubble's width of 440 less its two margins of 10. The suffix gives the text an id
    // of its own, distinct from the frame's and from the other bubble's.
    ui::rich_text(std::string(id) + "-text", job, 420);
    ui::TextLook meta;
    meta.style = ui::TextStyle::Small;
    meta.tone = ui::Tone::Weak;
    // 13:07 UTC with an offset of one hour reads 14:07, the label the test looks for.
    const LocalTimestamp at{std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{13} +
                                std::chrono::minutes{7},
                            std::chrono::hours{1}};
    ui::label(format_clock_time(at), meta);
  });
}

void chat_column(Showcase& s) {
  ui::TextLook chip;
  chip.style = ui::TextStyle::Small;
  chip.tone = ui::Tone::Weak;
  // The 4th seen from the 5th of March gives "Yesterday".
  ui::label(date_chip(std::chrono::year{2024} / 3 / 4, std::chrono::year{2024} / 3 / 5), chip);
  bubble(s, "b1", "Hello @anna@host! **Strong**, *emphasis*, `code()` and ||a spoiler|| :smile: 😀", false);
  ui::space(6);
  bubble(s, "b2", "Договорились :like: — пишу @boris.k в чат", true);
  ui::space(6);
  link_preview_card(s.pictures, kConversation, 3,
                    {"https://example.org/post", "Заголовок страницы — A page title",
                     "A short description of the page", "example.org", std::nullopt},
                    kAccent, 440, kColours, [](std::string_view) {});
  ui::space(4);
  core::FileRef file;
  file.name = "report.pdf";
  // 99.9 percent must read "Downloading 99%": the share is cut down, so an unfinished file does
  // not show 100.
  render_file_status(file, DownloadStatus{DownloadStatus::Downloading{999, 1000}}, ui::style().text());
  ui::space(8);
  // The command is dropped, since this frame has no backend to answer it.
  block_button([](backend::BackendCommand) {}, s.blocked, s.blocked_asked, kConversation, "anna");
  ui::space(8);
  ui::horizontal([&] {
    ui::TextLook weak;
    weak.tone = ui::Tone::Weak;
    ui::label("anna печатает / is typing", weak);
    paint_typing_dots(ui::style().text(), false);
  });
}

void widgets_column(Showcase& s) {
  ui::TextLook big;
  big.size = 22;
  big.tone = ui::Tone::Strong;
  ui::horizontal([&] {
    ui::label("Звонок 🛡 🔒 📌", big);
    voice_open_mark(16);
  });
  ui::label(format_file_size(1536) + " · " + format_file_size(5u * 1024 * 1024) + " · " + slow_mode_label(60));
  ui::horizontal([&] {
    for (const char* name : {"Анна Петрова", "boris", "#general"}) {
      const ui::Response r = ui::hit_area(name, {32, 32});
      const ui::Painter p = ui::Painter::window();
      // The colour goes by the length in bytes, not letters: "Анна Петрова" is 11 two-byte letters
      // and a space, so 23, while "boris" is 5. The modulo keeps the index inside the table.
      const auto& pair = AVATAR_COLOURS[std::string_view(name).size() % AVATAR_COLOURS.size()];
      p.circle_filled(r.rect.center(), 16, pair.fill);
      const std::string letters = chat_initials(name);
      const ui::Vec2 size = p.text_size(letters, 13, ui::Face::Bold);
      // Text is placed by its corner, so half its measured size is taken off the centre of the
      // circle.
      p.text(r.rect.center() - size * 0.5f, letters, pair.text, 13, ui::Face::Bold);
    }
  });
  ui::horizontal([&] {
    ui::label("Видео / video:");
    quality_picker("quality-video", s.quality, [&](core::voice::MediaQuality q) { s.quality = q; });
  });
  ui::horizontal([&] {
    // These six include 🙂 and 👍, which the bubbles also use; the test's count of six relies on
    // that overlap.
    for (const char* e : {"❤️", "👍", "😂", "😮", "😢", "🙂"}) builtin_emoji_image(s.emoji, e);
  });
  render_invite_link("https://node.example/c/6f1c2a9e", s.qr);
}

class ShowcaseFrame : public testing::FrameDriverTest {};

TEST_F(ShowcaseFrame, TheDemoFrameDrawsEveryPiece) {
  ASSERT_TRUE(i18n::set_language("en"));
  // The frame function holds this by reference, so frames may run only while it is in scope.
  Showcase s;
  driver().set_frame([&] {
    ui::PanelOptions side;
    side.default_size = 420;
    // Equal limits fix the panel at 420, so the picture's layout does not shift with the content.
    side.min_size = side.max_size = 420;
    ui::right_panel("widgets", side, [&] { widgets_column(s); });
    ui::central_panel([&] { chat_column(s); });
  });
  driver().run_until_idle();
  driver().run_until_idle();
  for (const char* text : {"Yesterday", "14:07", "Downloading 99%", "Copy link", "Звонок 🛡 🔒 📌"}) {
    EXPECT_TRUE(ui::find_label(text)) << text;
  }
  // Each emoji is kept once however many pieces draw it. The 😀 typed straight into the first
  // message adds no entry.
  EXPECT_EQ(s.emoji.size(), 6u);
  ASSERT_TRUE(s.qr.texture);
  const ui::Image picture = driver().read_back();
  EXPECT_EQ(picture.width, 1200);
  // With the variable unset nothing is written and the checks above are the whole test. Once it is
  // set, a failed write fails the test.
  if (const char* out = std::getenv("TIRNA_GUI_PIECES_PICTURE")) {
    ASSERT_TRUE(ui::write_png(picture, out).has_value());
  }
}

}  // namespace
}  // namespace tirna::gui::showcase_tests
