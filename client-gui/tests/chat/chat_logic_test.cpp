/*
 * Checks the chat pane's logic without a window: which messages are drawn and how they are
 * grouped, what the header, quotes and reactions say, and which commands go to the backend. The
 * tests share one pattern: they fill the fixture's UiState by hand, call a free function on it,
 * then look at the returned value, the changed state, or the commands collected in `sent`. Actions
 * change the state at once and also send a command, so several tests check both halves. Time is
 * passed in as a value or a fixed clock, which keeps day names and two-second intervals
 * independent of the real date.
 */
#include <gtest/gtest.h>

#include "chat/bubble_action.hpp"
#include "chat/chat_header.hpp"
#include "chat/chat_view.hpp"
#include "chat/composer.hpp"
#include "chat/message_bubble.hpp"
#include "chat/message_list.hpp"
#include "chat/message_plan.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui::chat_tests {
namespace {

using namespace std::chrono_literals;
using backend::BackendCommand;
using Time = std::chrono::system_clock::time_point;

// GoogleTest builds a new fixture object for each test, so the state, the conversation id and the
// recorded commands start afresh and no test depends on another having run.
class ChatLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts below, such as "You" and "is typing…", are the English ones, so the
    // language has to be set before anything is compared.
    i18n::set_language("en");
    state.user_id = Uuid::random_v4();
    state.username = "anna";
  }
  // Appends one message with the text "text <id>". The sender and the time live in maps beside the
  // message list, so passing nullopt leaves no record there, which is how a test gets a message of
  // unknown sender or time. Messages stay in call order; nothing sorts them by id.
  void entry(std::int64_t id, std::optional<Uuid> sender, std::optional<Time> at, bool own = false) {
    state.messages[conversation].push_back({id, "text " + std::to_string(id), own});
    if (sender) state.message_senders[conversation][id] = *sender;
    if (at) state.message_times[conversation][id] = *at;
  }
  // Stands in for the backend: the returned sender only appends to `sent`, in call order. It holds
  // `this`, so it must not be kept beyond the fixture. Senders from separate calls all write to
  // the same list.
  CommandSender recorder() {
    return [this](BackendCommand c) { sent.push_back(std::move(c)); };
  }
  // Picks the commands of one type out of `sent`, keeping their order. The result is a copy, so a
  // list taken before a further action does not grow with it and must be asked for again.
  template <class C>
  std::vector<C> sent_of() const {
    std::vector<C> out;
    for (const auto& c : sent)
      if (auto* command = std::get_if<C>(&c.value)) out.push_back(*command);
    return out;
  }
  UiState state;
  Uuid conversation = Uuid::random_v4();
  // Every command sent in the test so far, whatever its type. Tests that count or index it
  // directly clear it between steps.
  std::vector<BackendCommand> sent;
};

TEST_F(ChatLogic, TheWindowShowsTheNewest200AndAJumpWidensIt) {
  // `stored` is the count kept from before, `jump` the index of a message that must become
  // visible. The count is the largest of the stored one (200 if none) and, with a jump, total -
  // jump + 20, so 20 messages above the target are drawn too. For index 490 of 500 that is only
  // 30, so 200 stands; for index 0 it is 520, and the stored 600 stands.
  const struct {
    std::optional<std::uint64_t> stored;
    std::size_t total;
    std::optional<std::size_t> jump;
    std::uint64_t shown;
    std::size_t first;
  } cases[] = {
      {std::nullopt, 250, std::nullopt, 200, 50},
      {400, 250, std::nullopt, 400, 0},
      {std::nullopt, 150, std::nullopt, 200, 0},
      {std::nullopt, 500, 200, 320, 180},  // the 300th newest of 500: max(200, 500 - 200 + 20)
      {std::nullopt, 500, 490, 200, 300},  // already inside: no change
      {600, 500, 0, 600, 0},
  };
  for (const auto& c : cases) {
    const std::uint64_t shown = shown_count(c.stored, c.total, c.jump);
    EXPECT_EQ(shown, c.shown) << c.total;
    // The first index is total minus shown, but not below 0: 500 - 320 gives 180, while 400 shown
    // of 250 gives 0. The subtraction is on unsigned numbers and would wrap without that floor.
    EXPECT_EQ(window_first(c.total, shown), c.first) << c.total;
  }
}

TEST_F(ChatLogic, ChipsGroupsAndCornersFollowSendersAndDays) {
  const Uuid boris = Uuid::random_v4(), clara = Uuid::random_v4();
  // 10:00 UTC on 4 March, the day before the clock's date, so its chip reads "Yesterday"; 24 hours
  // later falls on the clock's own day and reads "Today".
  const Time day1 = Time(std::chrono::sys_days{std::chrono::year{2024} / 3 / 4} + 10h);
  entry(1, std::nullopt, std::nullopt);     // untimed, sender unknown
  entry(2, boris, day1);                    // first timed: chip
  entry(3, boris, day1 + 1min);
  entry(4, boris, day1 + 2min);
  entry(5, std::nullopt, day1 + 3min, true);  // own, by its flag
  entry(6, clara, std::nullopt);            // untimed: no chip, the day stays
  entry(7, clara, day1 + 24h);              // a new day
  // 2024-03-05 12:00 UTC, one hour east of Greenwich.
  const platform::ui::FixedClock clock(MonoTime{}, Time(std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 12h), 1h);
  const auto plans = plan_rows(state, conversation, 0, clock);
  // The loop and the checks after it index into the plans, so a wrong size has to stop the test
  // here.
  ASSERT_EQ(plans.size(), 7u);
  // One row per entry, in order. Entries 2 to 4 form one group: only the first opens it and only
  // the last closes it. Entries 6 and 7 are both from clara, yet each stands alone, because the
  // new day's chip between them splits the group.
  const struct {
    const char* chip;
    bool opens, closes;
  } expected[] = {{nullptr, true, true},   {"Yesterday", true, false}, {nullptr, false, false}, {nullptr, false, true},
                  {nullptr, true, true},   {nullptr, true, true},      {"Today", true, true}};
  for (std::size_t i = 0; i < plans.size(); ++i) {
    EXPECT_EQ(plans[i].chip.has_value(), expected[i].chip != nullptr) << i;
    // Both sides are tested before the dereference: the check above reports a missing chip without
    // stopping the test.
    if (expected[i].chip && plans[i].chip) {
      EXPECT_EQ(*plans[i].chip, expected[i].chip) << i;
    }
    EXPECT_EQ(plans[i].opens_group, expected[i].opens) << i;
    EXPECT_EQ(plans[i].closes_group, expected[i].closes) << i;
  }
  // Entry 5 has no recorded sender; its own flag alone makes the signed-in user its sender.
  EXPECT_EQ(plans[4].sender, state.user_id);
  // A window that starts inside a group looks at the entry above it.
  const auto window = plan_rows(state, conversation, 3, clock);
  // Index 3 is entry 4, which had no chip and opened no group in the full plan. As the first row
  // of this window it gets both.
  EXPECT_TRUE(window[0].chip) << "the first timed entry drawn always gets a chip";
  EXPECT_TRUE(window[0].opens_group);
}

TEST_F(ChatLogic, CornerTable) {
  using C = platform::ui::Corners;
  // Own bubbles vary in the second and fourth values, others' in the first and third. The earlier
  // of the two is 14 when the bubble opens a group and 5 otherwise; the later is 3 when it closes
  // one and 5 otherwise. The remaining two stay at 14.
  const struct {
    bool own, opens, closes;
    C corners;
  } cases[] = {
      {false, true, false, {14, 14, 5, 14}}, {false, false, false, {5, 14, 5, 14}}, {false, false, true, {5, 14, 3, 14}},
      {true, true, true, {14, 14, 14, 3}},   {true, false, false, {14, 5, 14, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(bubble_corners(c.own, c.opens, c.closes), c.corners) << c.own << c.opens << c.closes;
  // The width is 70 percent of the available space, held between 120 and 560: 400 gives 280, 100
  // would give 70 and is raised to 120, 1000 would give 700 and is cut to 560.
  const struct {
    float available, width;
  } widths[] = {{100, 120}, {400, 280}, {1000, 560}};
  for (const auto& w : widths) EXPECT_FLOAT_EQ(bubble_width(w.available), w.width);
}

// The ids differ only in their last digit and still get different colours. The exact values are
// pinned, so a change in how the colour is derived, which would recolour people's names, fails
// here.
TEST_F(ChatLogic, SenderColoursHashTheIdText) {
  EXPECT_EQ(sender_name_colour(*Uuid::parse("00000000-0000-0000-0000-000000000000")), platform::ui::rgb(0xE57373));
  EXPECT_EQ(sender_name_colour(*Uuid::parse("00000000-0000-0000-0000-000000000001")), platform::ui::rgb(0x81C784));
}

TEST_F(ChatLogic, QuotesAndReplyPreviewsNameAuthorsByTheOwnFlag) {
  const Uuid boris = Uuid::random_v4();
  state.user_display_names[boris] = "Boris";
  // Message 1 has no recorded sender, so its author falls back to the title passed in. Its text
  // begins with "(вы)", Russian for "you", to show that authorship is not read from the text.
  state.messages[conversation] = {{1, "(вы) not mine", false}, {2, "mine", true}, {3, "gone", false}};
  state.message_senders[conversation][3] = boris;
  state.deleted_messages[conversation].insert(3);
  const auto q1 = reply_quote_text(state, conversation, 1, "Title");
  EXPECT_EQ(q1.author, "Title") << "a peer's text with the prefix is still the peer's";
  EXPECT_EQ(q1.preview, "(вы) not mine");
  EXPECT_EQ(reply_quote_text(state, conversation, 2, "Title").author, "You");
  const auto q3 = reply_quote_text(state, conversation, 3, "Title");
  EXPECT_EQ(q3.author, "Boris");
  EXPECT_EQ(q3.preview, "message deleted");
  // Id 9 is not in the list, as can be the case for a reply to a message that isn't loaded: the
  // author is empty and a general word takes the place of the text.
  const auto missing = reply_quote_text(state, conversation, 9, "Title");
  EXPECT_EQ(missing.author, "");
  EXPECT_EQ(missing.preview, "message");

  // The reply preview follows the same rules for naming the author, but calls the user "yourself"
  // where the quote says "You".
  EXPECT_EQ(reply_preview(state, conversation, 2, "Title").who, "yourself");
  EXPECT_EQ(reply_preview(state, conversation, 1, "Title").who, "Title");
  EXPECT_EQ(reply_preview(state, conversation, 9, "Title").who, "");
}

TEST_F(ChatLogic, MetaLine) {
  // The parts come in a fixed order, pin, edited mark, time, with one space between those present.
  // A missing part leaves no stray space, and with none the text is empty.
  EXPECT_EQ(bubble_meta_text(true, true, false, "14:07"), "📌 edited 14:07");
  EXPECT_EQ(bubble_meta_text(true, false, false, std::nullopt), "📌");
  EXPECT_EQ(bubble_meta_text(false, true, true, "14:07"), "14:07") << "a deleted message shows no edited mark";
  EXPECT_EQ(bubble_meta_text(false, false, false, std::nullopt), "");
}

TEST_F(ChatLogic, ReactionsToggleAndShowOnlyQuickOnesInOrder) {
  const Uuid other = Uuid::random_v4();
  // Reactions map each emoji to the set of users who chose it. 🔥 is not among the quick ones, so
  // three stored emojis give only two chips.
  state.reactions[conversation][5] = {{"🔥", {other}}, {"😢", {other}}, {"👍", {other}}};
  // The user is not yet in the 👍 set, so this adds them and the count goes from 1 to 2. The same
  // action further down finds them there and removes them, back to 1; the command's `add` tells
  // the backend which way it went.
  apply_bubble_action(state, conversation, 5, {BubbleAction::React{"👍"}}, recorder());
  auto chips = reaction_chips(&state.reactions[conversation][5], state.user_id);
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0].emoji, "👍");
  EXPECT_EQ(chips[0].count, 2u);
  EXPECT_TRUE(chips[0].mine);
  EXPECT_EQ(chips[1].emoji, "😢");
  apply_bubble_action(state, conversation, 5, {BubbleAction::React{"👍"}}, recorder());
  chips = reaction_chips(&state.reactions[conversation][5], state.user_id);
  EXPECT_EQ(chips[0].count, 1u);
  EXPECT_FALSE(chips[0].mine);
  const auto reactions = sent_of<BackendCommand::SendReaction>();
  ASSERT_EQ(reactions.size(), 2u);
  EXPECT_TRUE(reactions[0].add);
  EXPECT_FALSE(reactions[1].add);
  // An emoji whose users have all gone stays in the map with an empty set, and must not be drawn
  // as a chip with count 0. A null pointer stands for a message with no reactions at all.
  state.reactions[conversation][6] = {{"👍", {}}};
  EXPECT_TRUE(reaction_chips(&state.reactions[conversation][6], state.user_id).empty());
  EXPECT_TRUE(reaction_chips(nullptr, state.user_id).empty());
}

TEST_F(ChatLogic, EditPinAndDeleteActions) {
  state.messages[conversation] = {{4, "old", true}};
  // Starting an edit copies the message's present text into the edit field. Saving puts the new
  // text into the list at once, without waiting for an answer, and ends the edit.
  apply_bubble_action(state, conversation, 4, {BubbleAction::StartEdit{}}, recorder());
  EXPECT_EQ(state.edit_text, "old");
  apply_bubble_action(state, conversation, 4, {BubbleAction::SaveEdit{"new"}}, recorder());
  EXPECT_EQ(state.messages[conversation][0].text, "new");
  EXPECT_FALSE(state.editing_message);
  ASSERT_EQ(sent_of<BackendCommand::EditMessage>().size(), 1u);
  EXPECT_EQ(sent_of<BackendCommand::EditMessage>()[0].text, "new");

  apply_bubble_action(state, conversation, 4, {BubbleAction::TogglePin{}}, recorder());
  ASSERT_EQ(sent_of<BackendCommand::PinMessage>().size(), 1u);
  // The recorded pinned id decides what the toggle sends: with message 4 noted as pinned, the same
  // action asks to unpin it.
  state.pinned_messages[conversation] = 4;
  apply_bubble_action(state, conversation, 4, {BubbleAction::TogglePin{}}, recorder());
  EXPECT_EQ(sent_of<BackendCommand::UnpinMessage>().size(), 1u);
  apply_bubble_action(state, conversation, 4, {BubbleAction::ModeratorDelete{}}, recorder());
  EXPECT_TRUE(sent_of<BackendCommand::ModerateDeleteMessage>().empty()) << "not a channel";
  // The message is only marked as deleted; its mark is a separate set of ids, which is what lets a
  // refused deletion be undone.
  apply_bubble_action(state, conversation, 4, {BubbleAction::Delete{}}, recorder());
  EXPECT_EQ(sent_of<BackendCommand::DeleteMessage>().size(), 1u);
  EXPECT_TRUE(state.deleted_messages[conversation].contains(4));
}

TEST_F(ChatLogic, SendingTakesTheReplyEveryTimeAndKeepsBlankDrafts) {
  const Uuid other = Uuid::random_v4();
  state.composer_text = "   ";
  EXPECT_FALSE(send_composer_text(state, conversation, recorder()));
  EXPECT_EQ(state.composer_text, "   ");
  // The pending reply names another conversation than the one being sent to. Sending must clear it
  // but not attach it, since id 3 would point at an unrelated message here.
  state.reply_to = {other, 3};
  state.composer_text = "  hi  ";
  EXPECT_TRUE(send_composer_text(state, conversation, recorder()));
  EXPECT_FALSE(state.reply_to) << "taken, though it named another conversation";
  state.reply_to = {conversation, 7};
  state.composer_text = "again";
  send_composer_text(state, conversation, recorder());
  const auto messages = sent_of<BackendCommand::SendMessage>();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "  hi  ") << "sent as typed";
  EXPECT_FALSE(messages[0].reply_to);
  EXPECT_EQ(messages[1].reply_to, 7);
  EXPECT_EQ(state.composer_text, "");
}

TEST_F(ChatLogic, TypingNoticesAtMostEveryTwoSeconds) {
  const MonoTime t0{std::chrono::seconds(50)};
  // The interval runs from the last notice sent, not from the last keystroke: 2000 ms sends
  // although a key was pressed 1 ms before. The limit is inclusive, so 4000 ms, exactly 2 s after
  // the second notice, sends the third.
  for (auto at : {0ms, 300ms, 900ms, 1999ms, 2000ms, 2100ms, 4000ms}) note_typing(state, conversation, t0 + at, recorder());
  EXPECT_EQ(sent_of<BackendCommand::SendTyping>().size(), 3u);  // at 0, 2.0 and 4.0 s
}

TEST_F(ChatLogic, FirstShowRequestsOnceInOrderAndPollsEveryTwoSeconds) {
  const Uuid channel = Uuid::random_v4();
  // An entry in `channel_servers` is what makes a conversation a channel, and with it come the
  // request for moderated deletions and the entry in `group_conversations`.
  state.channel_servers[channel] = Uuid::random_v4();
  request_on_first_show(state, channel, recorder());
  // The repeated call must add nothing: three commands in total, not six. The function is meant to
  // be called on every show and remembers what it has asked for.
  request_on_first_show(state, channel, recorder());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].tag(), backend::command_tag<BackendCommand::LoadPinnedMessage>);
  EXPECT_EQ(sent[1].tag(), backend::command_tag<BackendCommand::LoadModeratedDeletes>);
  EXPECT_EQ(sent[2].tag(), backend::command_tag<BackendCommand::LoadMembers>);
  EXPECT_TRUE(state.group_conversations.contains(channel));
  sent.clear();
  request_on_first_show(state, conversation, recorder());
  ASSERT_EQ(sent.size(), 2u) << "no moderated deletions outside channels";
  EXPECT_EQ(sent[1].tag(), backend::command_tag<BackendCommand::LoadMembers>);

  sent.clear();
  // Times are counted from the state's own last poll, so the test needs no absolute time. At 1 s
  // it is too early, 2 s polls and restarts the interval, 3 s is too early again, 4 s polls, and 5
  // s does not.
  const MonoTime start = state.last_activity_poll;
  for (auto at : {1s, 2s, 3s, 4s, 5s}) poll_activity(state, conversation, start + at, recorder());
  EXPECT_EQ(sent_of<BackendCommand::PollActivity>().size(), 2u);  // at 2 s and 4 s
}

// Changes are shown before the backend has agreed, so each refusal has to restore what stood there
// before. Each step makes a change through `apply_bubble_action` and then feeds in the refusal by
// hand.
TEST_F(ChatLogic, RefusedEditsDeletionsAndReactionsAreTakenBackWithTheReason) {
  using Refused = backend::BackendEvent::ChangeRefused;
  const auto send = recorder();
  // `text` carries the refused wording for an edit and the emoji for a reaction; `add` matters for
  // reactions, where it tells whether adding or removing was refused.
  const auto refused = [&](Refused::Kind kind, std::int64_t id, std::string text, bool add) {
    take_back_refused_change(state, Refused{kind, conversation, id, std::move(text), add, common::Error("no right")});
  };
  // Relies on ids running from 1 in list order, so that id 2 sits at index 1.
  const auto text_of = [&](std::int64_t id) { return state.messages[conversation][std::size_t(id - 1)].text; };
  entry(1, std::nullopt, std::nullopt, true);
  entry(2, std::nullopt, std::nullopt, true);
  entry(3, std::nullopt, std::nullopt, true);

  apply_bubble_action(state, conversation, 1, {BubbleAction::SaveEdit{"first try"}}, send);
  refused(Refused::Kind::Edit, 1, "first try", false);
  EXPECT_EQ(text_of(1), "text 1");
  // This was the message's first edit, so the edited mark goes together with the text; the reason
  // given by the backend becomes the status line, shown as an error.
  EXPECT_FALSE(state.edited_messages[conversation].contains(1));
  EXPECT_EQ(state.status, "no right");
  EXPECT_TRUE(state.status_is_error);

  // An earlier edit's refusal leaves the later one shown.
  apply_bubble_action(state, conversation, 2, {BubbleAction::SaveEdit{"one"}}, send);
  apply_bubble_action(state, conversation, 2, {BubbleAction::SaveEdit{"two"}}, send);
  // The message went from "text 2" to "one" to "two". The refusal names "one", which is no longer
  // the text on display, so "two" must stay; only the refusal of "two" steps back, to "one".
  refused(Refused::Kind::Edit, 2, "one", false);
  EXPECT_EQ(text_of(2), "two");
  refused(Refused::Kind::Edit, 2, "two", false);
  EXPECT_EQ(text_of(2), "one") << "the text before the refused edit";
  EXPECT_TRUE(state.edited_messages[conversation].contains(2)) << "it had been edited before";

  apply_bubble_action(state, conversation, 3, {BubbleAction::Delete{}}, send);
  refused(Refused::Kind::Delete, 3, "", false);
  EXPECT_FALSE(state.deleted_messages[conversation].contains(3));

  apply_bubble_action(state, conversation, 3, {BubbleAction::React{"👍"}}, send);
  refused(Refused::Kind::Reaction, 3, "👍", true);
  EXPECT_FALSE(state.reactions[conversation][3]["👍"].contains(state.user_id));
  // Here the user has already reacted, so the action removes the reaction and the refusal carries
  // `add` = false. Taking it back means putting the user into the set again.
  state.reactions[conversation][3]["😂"] = {state.user_id};
  apply_bubble_action(state, conversation, 3, {BubbleAction::React{"😂"}}, send);
  refused(Refused::Kind::Reaction, 3, "😂", false);
  EXPECT_TRUE(state.reactions[conversation][3]["😂"].contains(state.user_id));
}

TEST_F(ChatLogic, ALinkCardShowsOnlyUnderItsSendersMessageForItsFirstWebLink) {
  const Uuid boris = Uuid::random_v4(), mallory = Uuid::random_v4();
  const auto card = [&](Uuid sender, std::string url) {
    link_preview::Preview preview;
    preview.url = std::move(url);
    preview.title = "Title";
    return UiState::LinkPreviewCard{sender, std::move(preview)};
  };
  struct Case {
    std::string text;
    bool own;
    UiState::LinkPreviewCard card;
    bool shown;
  };
  // A card is shown when its sender is the message's sender and its address is the first http or
  // https link in the text. The second case names the second link, the fourth has an empty sender
  // on an own message, and in the last the address matches but is not a web link.
  const std::vector<Case> cases = {
      {"see https://example.org/a and https://b.example", false, card(boris, "https://example.org/a"), true},
      {"see https://example.org/a and https://b.example", false, card(boris, "https://b.example"), false},
      {"see https://example.org/a", false, card(mallory, "https://example.org/a"), false},  // not the sender
      {"mine http://example.org", true, card(Uuid{}, "http://example.org"), false},
      {"no link at all", false, card(boris, "https://example.org"), false},
      {"file:///etc/passwd", false, card(boris, "file:///etc/passwd"), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Ids start at 1, so the case at index 3 is message 4, which the check after the loop uses
    // again.
    const std::int64_t id = std::int64_t(i) + 1;
    const backend::DisplayEntry entry{id, c.text, c.own};
    if (!c.own) state.message_senders[conversation][id] = boris;
    state.link_previews[conversation][id] = c.card;
    EXPECT_EQ(shown_link_preview(state, conversation, entry) != nullptr, c.shown) << c.text;
  }
  // Only the sender changes: the stored address still matches the text, so the mismatch of sender
  // alone had hidden the card.
  state.link_previews[conversation][4].sender = state.user_id;
  EXPECT_TRUE(shown_link_preview(state, conversation, {4, cases[3].text, true})) << "the user's own card";
}

TEST_F(ChatLogic, HeaderTitlesAndSubtitles) {
  const Uuid server = Uuid::random_v4(), dev = Uuid::random_v4(), group = Uuid::random_v4(), peer = Uuid::random_v4();
  state.servers.push_back({server, "Home", "", false, true});
  state.channels[server] = {{"dev", dev, true}};
  state.channel_servers[dev] = server;
  // A group's name is its list of members. The empty part between two commas is not counted, so
  // this one has 3 members, not 4.
  state.conversations = {{dev, "dev"}, {group, "anna, bob, , carl"}, {peer, "boris"}};
  state.group_conversations = {dev, group};
  EXPECT_EQ(chat_title(state, dev).channel->header_title, "🔒 dev");
  EXPECT_EQ(chat_title(state, dev).subtitle, "Home");
  state.online[dev] = {Uuid::random_v4(), Uuid::random_v4(), Uuid::random_v4()};
  EXPECT_EQ(chat_title(state, dev).subtitle, "Home · 3 online");
  EXPECT_EQ(chat_title(state, group).subtitle, "3 members");
  state.online[group] = {Uuid::random_v4()};
  EXPECT_EQ(chat_title(state, group).subtitle, "3 members, 1 online");
  EXPECT_EQ(chat_title(state, peer).subtitle, "");
  state.online[peer] = {Uuid::random_v4()};
  EXPECT_EQ(chat_title(state, peer).subtitle, "online");
  const Uuid saved = Uuid::random_v4();
  state.conversations.push_back({saved, "anna"});
  // This conversation bears the user's own name, and the only one online in it is the user, which
  // says nothing worth showing.
  state.online[saved] = {state.user_id};
  EXPECT_EQ(chat_title(state, saved).subtitle, "") << "the user's own Saved Messages";
  // The peer is still recorded as online, so this also shows that typing takes precedence. In a
  // conversation of two no name is given; in a group the typing users are named by their display
  // names.
  state.typing[peer] = {Uuid::random_v4()};
  EXPECT_EQ(chat_title(state, peer).subtitle, "is typing…");
  const Uuid a = Uuid::random_v4(), b = Uuid::random_v4();
  state.user_display_names[a] = "anna";
  state.user_display_names[b] = "bob";
  state.typing[group] = {a, b};
  EXPECT_EQ(chat_title(state, group).subtitle, "anna, bob is typing…");
  EXPECT_EQ(chat_title(state, Uuid::random_v4()).title, "?");
  // `channel_servers` still maps dev to the server, but with the server gone from the list there
  // is no name to show for it, so the channel part of the title is left empty.
  state.servers.clear();
  EXPECT_FALSE(chat_title(state, dev).channel) << "a channel of an unlisted server is an ordinary conversation";
}

}  // namespace
}  // namespace tirna::gui::chat_tests
