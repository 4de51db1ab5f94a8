// Bubble pieces: the quote, the link-preview card and its picture, the download state.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bubbles/file_status.hpp"
#include "bubbles/link_preview_card.hpp"
#include "bubbles/reply_quote.hpp"
#include "frame_driver_test.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/image.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui::bubbles_tests {
namespace {

namespace ui = platform::ui;

const BubbleColours kColours{ui::rgb(0xE8EEF2), ui::rgb(0x101010, 0x60), ui::rgb(0x4FA69E)};
// Fixed, because the texture name expected further down spells this id out. The dereference needs
// a string that parses.
const common::Uuid kConversation = *common::Uuid::parse("6f1c2a9e-3b4d-4c5e-8f70-0123456789ab");

TEST(FileStatus, TextsOfEachState) {
  ASSERT_TRUE(i18n::set_language("en"));
  using D = DownloadStatus;
  // No status yet reads like a download under way. A total of 0 must give 0 % without dividing by
  // it, and percentages round down, so 999 of 1000 is 99 % and 100 % appears only when all bytes
  // are there. The last pair would overflow 64 bits if the byte count were simply multiplied by
  // 100.
  const std::pair<std::optional<D>, std::string> cases[] = {
      {std::nullopt, "Downloading…"},
      {D{D::Downloading{0, 0}}, "Downloading 0%"},
      {D{D::Downloading{999, 1000}}, "Downloading 99%"},
      {D{D::Downloading{1000, 1000}}, "Downloading 100%"},
      {D{D::Downloading{UINT64_MAX - 1, UINT64_MAX}}, "Downloading 99%"},
      {D{D::Gone{}}, "The file is no longer available — ask to send it again"},
  };
  for (const auto& [status, expected] : cases) {
    EXPECT_EQ(file_status_text(status), expected);
  }
}

TEST(ReplyQuote, ShowsTheFirstEightyCharacters) {
  // 100 characters make 200 bytes here, so a limit counted in bytes would give 80 bytes and not
  // the expected 160.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "ж";
  EXPECT_EQ(quote_excerpt(text).size(), 160u) << "80 characters of two bytes";
  EXPECT_EQ(quote_excerpt("short"), "short");
  // 81 is the shortest length that gets cut, and the excerpt carries no ellipsis.
  EXPECT_EQ(quote_excerpt(std::string(81, 'a')), std::string(80, 'a'));
}

TEST(PreviewCard, WidthAndLinks) {
  // The card takes the width on offer up to 380: 300 stays as it is, 1000 is capped.
  EXPECT_EQ(preview_card_width(300), 300);
  EXPECT_EQ(preview_card_width(1000), 380);
  for (const char* ok : {"https://example.org/a", "HTTP://example.org"}) EXPECT_TRUE(opens_in_browser(ok)) << ok;
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "-https://x", "https://", "tirna://x/c/1",
                              "/usr/bin/xterm"}) {
    EXPECT_FALSE(opens_in_browser(refused)) << refused;
  }
}

// Draws bubble pieces in a test window, with the language fixed to English so that labels can be
// looked up by their text.
class Bubbles : public testing::FrameDriverTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(i18n::set_language("en"));
    FrameDriverTest::SetUp();
  }
  // Frames until no picture is being decoded, on the decoder's own time.
  void run_until_decoded(const PreviewPictures& pictures) {
    // Decoding does not follow the frames' clock, so the wait uses real time. At the deadline the
    // loop simply ends, and the caller's own checks then report the missing picture.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      // The frame comes before the check because drawing is what asks for the pictures; before the
      // first frame nothing is being decoded and the wait would end at once.
      driver().run_frame();
      if (!pictures.decoding()) break;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    // These frames let a picture that has just finished reach the screen.
    driver().run_until_idle();
  }
};

// The picture is base64 text and is always labelled image/png, even when a test passes bytes that
// are no PNG.
link_preview::Preview preview_with(std::optional<std::string> picture) {
  link_preview::Preview p{"https://example.org/post", "A title", "Описание страницы", "example.org", std::nullopt};
  if (picture) p.image = link_preview::PreviewImage{"image/png", *picture};
  return p;
}

std::string png_base64(int w, int h) {
  ui::Image image{w, h, std::vector<std::uint8_t>(std::size_t(w * h * 4), 200)};
  // The process id keeps test programs running side by side from using each other's file; calls
  // within one process reuse the name, which is free again after the remove below.
  const auto path = std::filesystem::temp_directory_path() / ("tirna-preview-" + std::to_string(::getpid()) + ".png");
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
  // that returns a string.
  EXPECT_TRUE(ui::write_png(image, path).has_value());
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  return core::to_b64(common::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST_F(Bubbles, ACardWithoutPictureKeepsNothingAndOpensItsLinkOnAClick) {
  PreviewPictures pictures;
  std::vector<std::string> opened;
  const auto preview = preview_with(std::nullopt);
  driver().set_frame([&] {
    ui::central_panel([&] {
      link_preview_card(pictures, kConversation, 7, preview, ui::rgb(0x4FA69E), 1000, kColours,
                        [&](std::string_view url) { opened.emplace_back(url); });
    });
  });
  driver().run_until_idle();
  // A preview without a picture must leave no entry behind.
  EXPECT_EQ(pictures.size(), 0u);
  ASSERT_TRUE(driver().click_label("A title"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/post"});
}

TEST_F(Bubbles, TheCardsTextsSiteSmallTitleAlwaysDescriptionCutAt160Characters) {
  PreviewPictures pictures;
  std::string long_text;
  // 161 characters of two bytes make 322 bytes, so the first 160 characters are the first 320
  // bytes.
  for (int i = 0; i < 161; ++i) long_text += "ж";
  auto with_site = preview_with(std::nullopt);
  with_site.description = long_text;
  auto without = preview_with(std::nullopt);
  without.site.clear();
  without.title.clear();
  without.description = long_text.substr(0, 320);
  const ui::Color text = ui::rgb(0xE8EEF2);
  driver().set_frame([&] {
    ui::central_panel([&] {
      link_preview_card(pictures, kConversation, 7, with_site, text, 1000, kColours);
      link_preview_card(pictures, kConversation, 8, without, text, 1000, kColours);
    });
  });
  driver().run_until_idle();
  EXPECT_EQ(first_characters(long_text, 160), long_text.substr(0, 320));
  EXPECT_EQ(first_characters("short", 160), "short");
  const auto& labels = ui::frame_labels();
  // Keeps only the plain texts, in the order listed: site, title and description of the first
  // card, then title and description of the second, five in all.
  std::vector<ui::Label> texts;
  for (const ui::Label& l : labels)
    if (l.role == ui::Role::Text) texts.push_back(l);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0].text, "example.org");
  EXPECT_EQ(texts[1].text, "A title");
  EXPECT_EQ(texts[2].text, long_text.substr(0, 320)) << "161 characters: the first 160";
  EXPECT_LT(texts[0].rect.height(), texts[1].rect.height()) << "the site in the small style";
  EXPECT_EQ(texts[3].text, "") << "no site: the card starts with its title, drawn even when empty";
  EXPECT_GT(texts[3].rect.height(), 0);
  EXPECT_EQ(texts[4].text, long_text.substr(0, 320)) << "160 characters stay whole";
}

TEST_F(Bubbles, APreviewPictureIsDecodedOnceAndAFailureIsNotRetried) {
  PreviewPictures pictures;
  const auto good = preview_with(png_base64(40, 30));
  // Valid base64 around four bytes that are no PNG, so the failure comes from decoding the
  // picture.
  const auto broken = preview_with(core::to_b64(common::Bytes{1, 2, 3, 4}));
  const NamedTexture* shown = nullptr;
  const NamedTexture* failed = nullptr;
  driver().set_frame([&] {
    ui::central_panel([&] {
      link_preview_card(pictures, kConversation, 7, good, ui::rgb(0x4FA69E), 300, kColours);
      link_preview_card(pictures, kConversation, 8, broken, ui::rgb(0x4FA69E), 300, kColours);
      // Asks for the same keys the cards have just used; the count of 2 below shows that this adds
      // no entries.
      shown = pictures.picture(kConversation, 7, good);
      failed = pictures.picture(kConversation, 8, broken);
    });
  });
  run_until_decoded(pictures);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->name, "link-preview-6f1c2a9e-3b4d-4c5e-8f70-0123456789ab-7");
  EXPECT_EQ(shown->texture.size(), (ui::Vec2{40, 30}));
  EXPECT_EQ(failed, nullptr);
  // The failed picture keeps its entry too, which is how it is known not to need another try.
  EXPECT_EQ(pictures.size(), 2u);
  const NamedTexture* first = shown;
  driver().run_frames(3);
  EXPECT_EQ(shown, first) << "the same texture every frame";
  EXPECT_FALSE(pictures.decoding()) << "the broken picture is not decoded again";
}

TEST_F(Bubbles, PreviewKeysOfExtremeMessageIdsNeverMeet) {
  PreviewPictures pictures;
  const auto preview = preview_with(core::to_b64(common::Bytes{1}));
  driver().set_frame([&] {
    ui::central_panel([&] {
      // Dropping the sign bit would turn INT64_MIN into 0 and -1 into INT64_MAX, leaving two
      // entries where four are expected. The one-byte picture cannot be decoded, but failures
      // count as entries as well.
      for (const std::int64_t id : {INT64_MIN, std::int64_t(-1), std::int64_t(0), INT64_MAX}) {
        pictures.picture(kConversation, id, preview);
      }
    });
  });
  run_until_decoded(pictures);
  EXPECT_EQ(pictures.size(), 4u);
}

TEST_F(Bubbles, AQuoteReportsItsClickAndAFailedDownloadOffersARetry) {
  bool quote_clicked = false;
  std::optional<core::FileRef> retry;
  core::FileRef file;
  file.name = "a.pdf";
  const std::optional<DownloadStatus> failed = DownloadStatus{DownloadStatus::Failed{"timeout"}};
  driver().set_frame([&] {
    ui::central_panel([&] {
      // The frame function may run again after the click, so |= keeps a report that a later frame
      // would otherwise reset; retry is likewise written only when a file comes back.
      quote_clicked |= reply_quote("quote-1", "anna", "the quoted message", false, kColours);
      if (auto again = render_file_status(file, failed, ui::white)) retry = again;
    });
  });
  driver().run_until_idle();
  EXPECT_TRUE(ui::find_label("Not downloaded"));
  EXPECT_FALSE(ui::find_label("timeout")) << "the failure's own text is not shown";
  ASSERT_TRUE(driver().click_label("the quoted message"));
  EXPECT_TRUE(quote_clicked);
  // Clicking the quote must not set off the retry drawn below it.
  EXPECT_FALSE(retry);
  ASSERT_TRUE(driver().click_label("Retry"));
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->name, "a.pdf");
}

TEST_F(Bubbles, AQuoteIsTwoSmallLinesWithoutSpacingTheQuotedOneCutWithAnEllipsis) {
  const std::string quoted = "Съешь же ещё этих мягких французских булок, да выпей чаю 🍵 — и ещё немного слов";
  const float small = ui::style().text_size(ui::TextStyle::Small);
  // The second round has no author, where the name must not be drawn but the quoted line keeps the
  // same limits.
  for (const bool with_author : {true, false}) {
    driver().set_frame([&] {
      ui::central_panel([&] {
        ui::vertical(220, [&] { reply_quote("quote", with_author ? "Вера" : "", quoted, false, kColours); });
      });
    });
    driver().run_until_idle();
    std::optional<ui::Label> line;
    for (const auto& label : ui::frame_labels())
      if (label.text.ends_with("…")) line = label;
    ASSERT_TRUE(line);
    // Without the ellipsis, counted in bytes, the line must be an unchanged beginning of the
    // quoted text.
    EXPECT_TRUE(quoted.starts_with(line->text.substr(0, line->text.size() - std::string_view("…").size())));
    EXPECT_LE(line->rect.height(), small + 2) << "one line of small text";
    EXPECT_LE(line->rect.max.x, 220 + 8) << "inside the quote's box";
    const auto author = ui::find_label("Вера");
    EXPECT_EQ(author.has_value(), with_author);
    if (author) {
      EXPECT_LE(author->rect.height(), small + 2);
      EXPECT_NEAR(line->rect.min.y, author->rect.max.y, 0.5) << "no space between the lines";
    }
  }
}

}  // namespace
}  // namespace tirna::gui::bubbles_tests
