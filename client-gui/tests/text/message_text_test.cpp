// A message text as one layout job: segment formats, mentions inside them, emoji pictures.

#include "text/message_text.hpp"

#include <gtest/gtest.h>

namespace tirna::gui {
namespace {

namespace ui = platform::ui;

TEST(MessageText, SegmentsThenShortcodesThenMentions) {
  MessageTextLook look;
  look.formats[2].face = ui::Face::Bold;
  look.formats[4].face = ui::Face::Mono;
  look.mention = ui::rgb(0x4FA69E);
  const ui::TextureId smile{42};
  ui::TextJob job;
  append_message_text(
      job, "**hi @anna** :smile: `:smile:` :nope:", look, [](std::string_view n) { return n == "smile"; },
      [&](std::string_view n) { return n == "smile" ? smile : ui::TextureId{}; });
  struct Expected {
    std::string text;
    ui::Face face;
    bool mention;
    bool image;
  };
  const std::vector<Expected> expected = {
      {"hi ", ui::Face::Bold, false, false},  {"@anna", ui::Face::Bold, true, false},
      {" ", ui::Face::Regular, false, false}, {"", ui::Face::Regular, false, true},
      {" ", ui::Face::Regular, false, false}, {"", ui::Face::Regular, false, true},  // code keeps its emoji
      {" :nope:", ui::Face::Regular, false, false},
  };
  ASSERT_EQ(job.sections().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& s = job.sections()[i];
    const Expected& e = expected[i];
    if (e.image) {
      EXPECT_EQ(s.image, smile) << i;
      EXPECT_EQ(s.image_size, (ui::Vec2{18, 18}));
      continue;
    }
    EXPECT_EQ(job.text().substr(s.begin, s.end - s.begin), e.text) << i;
    EXPECT_EQ(s.format.face, e.face) << i;
    EXPECT_EQ(s.format.color == look.mention, e.mention) << i;
  }
}

TEST(MessageText, AKnownEmojiWithoutAPictureStaysText) {
  MessageTextLook look;
  ui::TextJob job;
  append_message_text(
      job, "a :smile:", look, [](std::string_view) { return true; }, [](std::string_view) { return ui::TextureId{}; });
  EXPECT_EQ(job.text(), "a :smile:");
}

}  // namespace
}  // namespace tirna::gui
