// Conversation search: what is found and how it is listed, then the panel in the window.

#include <gtest/gtest.h>

#include "chat/conversation_search.hpp"
#include "gui_test_support.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/forwarded.hpp"
#include "tirna/core/wire/sticker.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::chat_tests {
namespace {

using platform::ui::find_label;
using platform::ui::Role;

// Encodes the text that a file message carries. Just the name and the type vary, since the
// searches below tell files apart by these.
std::string file_payload(std::string name, std::string mime) {
  return core::encode_file_ref(
      core::new_file_ref(Uuid::random_v4(), common::Bytes(32, 7), std::move(name), std::move(mime), 10, std::nullopt));
}

class Search : public ::testing::Test {
 protected:
  // Own rows are compared with the English word "you", so the language is fixed first.
  void SetUp() override { i18n::set_language("en"); }
  // Appends without sorting, so the order of the calls is the order of the conversation.
  void say(std::int64_t id, std::string text, bool own = false) {
    state.messages[chat].push_back({id, std::move(text), own});
  }
  // Reduces the results to pairs of author and snippet. "Boris" is passed as the peer's name and
  // comes back as the author of messages that are not the user's own. A search without a result
  // fails the test here, so blank queries go to search_conversation directly.
  std::vector<std::pair<std::string, std::string>> found(std::string_view query) {
    const auto results = search_conversation(state, chat, query, "Boris");
    EXPECT_TRUE(results);
    std::vector<std::pair<std::string, std::string>> rows;
    if (results)
      for (const auto& row : results->rows) rows.emplace_back(row.author, row.snippet);
    return rows;
  }
  UiState state;
  const Uuid chat = Uuid::random_v4();
};

TEST_F(Search, MatchesIgnoreCaseAndRowsKeepIt) {
  say(1, "hello there");
  say(2, "Say HELLO", true);
  say(3, "goodbye");
  say(4, "ПРИВЕТ мир");
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // The query loses its outer spaces and both sides are compared without case, which finds
  // messages 1 and 2 but not 3. The snippets keep their own capitals.
  EXPECT_EQ(found("  Hello "), (Rows{{"Boris", "hello there"}, {"you", "Say HELLO"}}));
  EXPECT_EQ(found("привет"), (Rows{{"Boris", "ПРИВЕТ мир"}}));
  EXPECT_FALSE(search_conversation(state, chat, " \t ", "Boris")) << "a blank query searches nothing";
  // A conversation without messages gives a result with zero matches, unlike a blank query, which
  // gives none at all.
  EXPECT_EQ(search_conversation(state, Uuid::random_v4(), "hello", "Boris")->matches, 0u);
}

TEST_F(Search, PayloadsAreSearchedByWhatTheyShow) {
  say(1, file_payload("report.pdf", "application/pdf"), true);
  say(2, file_payload("report.png", "image/png"));
  say(3, core::sticker_payload(Uuid::random_v4(), Uuid::random_v4(), "report"));
  say(4, core::encode_forwarded(core::new_forwarded("Vera", "the report is late")));
  say(5, "deleted report");
  // Message 5 stays in the list and matches by its text; its id in this set is what keeps it out
  // of the results.
  state.deleted_messages[chat] = {5};
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // The picture and the sticker are left out although both are named "report". The forwarded
  // message is found by its inner text, and its author is the peer who sent it on, not the one it
  // was taken from.
  EXPECT_EQ(found("report"), (Rows{{"you", "report.pdf"}, {"Boris", "the report is late"}}));
  EXPECT_TRUE(found("blob_id").empty()) << "the payload's own words are not searched";
  EXPECT_TRUE(found("kind").empty());
}

TEST_F(Search, TwentyRowsOfTheFirstHundredAndTwentyCharacters) {
  for (int i = 1; i <= 25; ++i) say(i, "match " + std::to_string(i));
  // Here the match begins after 130 characters, beyond what a snippet shows. It still counts,
  // which brings the total to 25 + 1 = 26.
  say(26, std::string(130, 'x') + "match");
  say(27, "ж" + std::string(200, 'y'));
  auto results = search_conversation(state, chat, "match", "Boris");
  ASSERT_TRUE(results);
  EXPECT_EQ(results->matches, 26u);
  ASSERT_EQ(results->rows.size(), kSearchRows);
  EXPECT_EQ(results->rows.front().snippet, "match 1");
  // The rows are the first twenty matches in conversation order, so the last row is message 20
  // while the count above still covers the rest.
  EXPECT_EQ(results->rows.back().message_id, 20);
  results = search_conversation(state, chat, "ж", "Boris");
  ASSERT_EQ(results->rows.size(), 1u);
  // "ж" takes two bytes in UTF-8, so 1 + 119 characters are 121 bytes. A cut by bytes would keep
  // one "y" fewer.
  EXPECT_EQ(results->rows[0].snippet, "ж" + std::string(119, 'y')) << "characters, not bytes";
}

class SearchPanel : public testing::AppTest {
 protected:
  // Opens the panel through the state and draws nothing yet, so a test can add its messages before
  // the first frame.
  void SetUp() override {
    AppTest::SetUp();
    sign_in({{chat, "boris"}});
    state().help_open = false;
    state().selected_conversation = chat;
    state().search_open = true;
  }
  void say(std::int64_t id, std::string text) { state().messages[chat].push_back({id, std::move(text), false}); }
  const Uuid chat = Uuid::random_v4();
};

TEST_F(SearchPanel, AClickedResultScrollsToItsMessageAndXClosesThePanel) {
  for (int i = 1; i <= 25; ++i) say(i, "note " + std::to_string(i));
  driver().run_until_idle();
  const auto field = find_label("Search:", Role::TextField);
  ASSERT_TRUE(field) << testing::labels_text();
  // The click gives the field the keyboard focus, without which the typed text would not reach it.
  driver().click(field->rect.center());
  driver().type_text("NOTE 2");
  driver().run_until_idle();
  ASSERT_EQ(state().search_query, "NOTE 2");
  // note 2 and note 20 to note 25.
  ASSERT_TRUE(find_label("boris: note 20")) << testing::labels_text();
  // Seven matches fit into the twenty rows, so no line about further ones appears.
  EXPECT_FALSE(find_label("and 5 more…"));
  ASSERT_TRUE(driver().click_label("boris: note 21"));
  driver().run_frame();
  // The list takes the request in the same frame and flashes the message it brought into view.
  ASSERT_TRUE(state().message_highlight);
  EXPECT_EQ(state().message_highlight->message_id, 21);
  EXPECT_TRUE(state().search_open);

  // Writing the query into the state skips the typing. All 25 notes match now: twenty rows are
  // listed and the other five are summed up in one line.
  state().search_query = "note";
  driver().run_frame();
  EXPECT_TRUE(find_label("and 5 more…")) << testing::labels_text();
  testing::write_shot(driver(), "chat-search");
  state().search_query = "absent";
  driver().run_frame();
  EXPECT_TRUE(find_label("nothing found"));

  ASSERT_TRUE(driver().click_label("×"));
  driver().run_frame();
  // Closing also empties the query, so an old search does not come back when the panel is opened
  // again.
  EXPECT_FALSE(state().search_open);
  EXPECT_TRUE(state().search_query.empty());
  EXPECT_FALSE(find_label("Search:"));
}

}  // namespace
}  // namespace tirna::gui::chat_tests
