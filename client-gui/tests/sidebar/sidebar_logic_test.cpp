/*
 * Checks the list, badge, rail, channel and form logic by calling it directly on a UiState, with
 * no window and no backend. The fixture's helpers fill the state's maps, which are keyed by
 * conversation id, and each test compares the returned rows, texts or totals with literal values.
 * Functions that issue commands get a sender that appends to a vector, so a test can count and
 * unpack what was sent. Time is passed in as an argument, so pauses and animations are stepped
 * through without waiting.
 */
#include <gtest/gtest.h>

#include "channels/channel_list.hpp"
#include "channels/new_channel_rows.hpp"
#include "rail/rail.hpp"
#include "rail/rail_item.hpp"
#include "rail/server_permissions.hpp"
#include "sidebar/new_conversation_form.hpp"
#include "sidebar/row_texts.hpp"
#include "sidebar/sidebar_list.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui::sidebar_tests {
namespace {

using namespace std::chrono_literals;
using backend::BackendCommand;
using Time = std::chrono::system_clock::time_point;

class SidebarLogic : public ::testing::Test {
 protected:
  // The expected texts ("You: ", "Draft: ", "no rights") are English, so the language is fixed
  // before each test.
  void SetUp() override { i18n::set_language("en"); }
  // The login goes into the conversation and the display name into a map keyed by login, so a
  // conversation without one is shown under its login. The random id returned is the key for
  // messages, drafts, unread counts and mutes.
  Uuid add(std::string login, std::optional<std::string> display = std::nullopt) {
    const Uuid id = Uuid::random_v4();
    state.conversations.push_back({id, login});
    if (display) state.display_names[login] = *display;
    return id;
  }
  // Messages are appended, so the last call for a conversation makes its last message. Without
  // `at` no entry is written to message_times, which is how a message of unknown time looks to the
  // sorting.
  void message(const Uuid& c, std::int64_t id, std::string text, std::optional<Time> at, bool own = false) {
    state.messages[c].push_back({id, std::move(text), own});
    if (at) state.message_times[c][id] = *at;
  }
  // The search goes through lowered_query first, so typed text with capitals and outer blanks is
  // tested together with the filter.
  std::vector<std::string> names(std::string_view search) {
    std::vector<std::string> out;
    for (const auto& row : sidebar_rows(state, lowered_query(search))) out.push_back(row.name);
    return out;
  }
  UiState state;
};

TEST_F(SidebarLogic, TheQueryMatchesShownAndLoginNamesAndChannelsNeverShow) {
  add("anna");
  add("kay", "Anna K");
  add("boris");
  // This name matches the search too; the entry in channel_servers is what keeps it out of the
  // rows.
  const Uuid channel = add("anna-channel");
  state.channel_servers[channel] = Uuid::random_v4();
  // "  ANNA " is looked for as "anna": the first row has it as its login, the second in its
  // display name "Anna K" although its login is "kay".
  EXPECT_EQ(names("  ANNA "), (std::vector<std::string>{"anna", "Anna K"}));
  EXPECT_EQ(names(""), (std::vector<std::string>{"anna", "Anna K", "boris"}));
  EXPECT_TRUE(names("zed").empty());
}

// The sort key is the time of the last message. b and d tie at t0 and keep their list order; a, c
// and e have no key and follow, again in list order.
TEST_F(SidebarLogic, RowsAreSortedNewestFirstStablyWithKeylessRowsLast) {
  const Time t0 = Time(std::chrono::seconds(1700000000));
  const Uuid a = add("a"), b = add("b"), c = add("c"), d = add("d"), e = add("e");
  message(a, 1, "x", std::nullopt);  // a time never came: keyless
  message(b, 1, "x", t0);
  message(c, 1, "x", t0 + 5s);
  message(d, 1, "x", t0);
  (void)e;                             // no messages: keyless
  // c would lead with t0 + 5 s from its first message, but the newer one without a time takes its
  // key away, so c falls in between a and e.
  message(c, 2, "later, time unknown", std::nullopt);  // only the last message counts
  EXPECT_EQ(names(""), (std::vector<std::string>{"b", "d", "a", "c", "e"}));
}

// Both conversations carry the same display name, so only the comparison of the login with
// state.username can tell them apart. Neither has messages, so the rows keep the order in which
// they were added.
TEST_F(SidebarLogic, SavedMessagesIsTheOwnAccountNeverADisplayName) {
  state.username = "anna";
  add("anna", "★ Saved Messages");
  add("mallory", "★ Saved Messages");
  const auto rows = sidebar_rows(state, "");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].saved_messages);
  EXPECT_FALSE(rows[1].saved_messages);
}

// The steps build on each other: each changes the state left by the previous one, so their order
// matters.
TEST_F(SidebarLogic, PreviewsByOwnFlagSenderDeletionAndDraft) {
  const Uuid peer = add("boris"), group = add("team"), open = add("clara");
  const Uuid sender = Uuid::random_v4();
  state.user_display_names[sender] = "Boris";
  state.group_conversations.insert(group);

  message(peer, 1, "(вы) hi", std::nullopt);  // a peer's text that looks like an own one
  EXPECT_EQ(conversation_preview(state, peer), "(вы) hi");
  // The "You: " prefix comes from the message's own flag, not from its text.
  message(peer, 2, "mine", std::nullopt, true);
  EXPECT_EQ(conversation_preview(state, peer), "You: mine");
  // Deletions are kept per conversation by message id. The text is replaced, but the prefix for an
  // own message stays.
  state.deleted_messages[peer].insert(2);
  EXPECT_EQ(conversation_preview(state, peer), "You: message deleted");

  // Runs of blanks shrink to one, so a preview stays on one line of even spacing.
  message(group, 7, "hello   all", std::nullopt);
  EXPECT_EQ(conversation_preview(state, group), "hello all") << "no sender known";
  // The name is found in two steps: message id to sender id here, then sender id to "Boris" in
  // user_display_names.
  state.message_senders[group][7] = sender;
  EXPECT_EQ(conversation_preview(state, group), "Boris: hello all");

  message(open, 1, "last", std::nullopt);
  state.drafts[open] = "half  written";
  EXPECT_EQ(conversation_preview(state, open), "Draft: half written");
  // A draft takes the place of the last message only while its conversation is not the selected
  // one.
  state.selected_conversation = open;
  EXPECT_EQ(conversation_preview(state, open), "last") << "the open conversation shows no draft line";
  EXPECT_EQ(conversation_preview(state, add("empty")), "");
}

// The cases sit on both sides of each boundary: 9 to 10 widens the radius from 8 to 10, and 99 to
// 100 caps the text at "99+" with the radius unchanged.
TEST_F(SidebarLogic, BadgeTextsAndRadii) {
  const struct {
    std::uint64_t count;
    const char* text;
    float radius;
  } cases[] = {{1, "1", 8}, {9, "9", 8}, {10, "10", 10}, {99, "99", 10}, {100, "99+", 10}, {5000, "99+", 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(badge_text(c.count), c.text) << c.count;
    EXPECT_EQ(rail_badge_radius(c.count), c.radius) << c.count;
  }
}

// badge_scale keeps what it last saw for a row in `pulses`, so every call depends on those before
// it, and the calls must follow in time order.
TEST_F(SidebarLogic, TheBadgePulsesOnlyWhenTheCountRises) {
  UuidMap<BadgePulse> pulses;
  const Uuid row = Uuid::random_v4();
  const MonoTime t0{std::chrono::seconds(100)};
  EXPECT_EQ(badge_scale(pulses, row, 5, t0), 1.0f) << "first seen with unread: no pulse";
  EXPECT_EQ(badge_scale(pulses, row, 5, t0 + 100ms), 1.0f);
  const MonoTime rise = t0 + 1s;
  EXPECT_EQ(badge_scale(pulses, row, 6, rise), 1.0f) << "p = 0 starts at scale 1";
  // 175 ms of 350 ms is p = 0.5, where the scale reaches 1.3. The value is computed in floating
  // point, hence the tolerance; the exact comparisons are kept for scale 1.
  EXPECT_NEAR(badge_scale(pulses, row, 6, rise + 175ms), 1.3f, 1e-4) << "the peak halfway";
  EXPECT_GT(badge_scale(pulses, row, 6, rise + 349ms), 1.0f);
  EXPECT_EQ(badge_scale(pulses, row, 6, rise + 350ms), 1.0f) << "over after 0.35 s";
  EXPECT_EQ(badge_scale(pulses, row, 2, rise + 400ms), 1.0f) << "a falling count does not pulse";
}

// 5 is 1 + 4 and gives two words; 63 sets the six lowest bits and gives all six. Bits above those
// have no word: 64 alone reads like 0, and 16 | 128 gives just "messages".
TEST_F(SidebarLogic, PermissionWords) {
  const struct {
    std::uint32_t bits;
    const char* text;
  } cases[] = {{0, "no rights"}, {5, "invite, channels"}, {63, "invite, kick, channels, roles, messages, @everyone"},
               {64, "no rights"}, {16 | 128, "messages"}};
  for (const auto& c : cases) EXPECT_EQ(format_server_permissions(c.bits), c.text) << c.bits;
  // The unread part of the label is left out at zero.
  EXPECT_EQ(rail_item_label("Team", 3), "Team, unread: 3");
  EXPECT_EQ(rail_item_label("Team", 0), "Team");
}

// Unmuted, the direct total is 2 + 3 = 5 and the server's 4 + 5 = 9. Muting b and ch2 leaves 2 and
// 4.
TEST_F(SidebarLogic, RailTotalsLeaveOutChannelsAndMutedConversations) {
  const Uuid server = Uuid::random_v4(), orphan_server = Uuid::random_v4();
  const Uuid a = add("a"), b = add("b"), ch1 = add("ch1"), ch2 = add("ch2"), lost = add("lost");
  state.channel_servers[ch1] = state.channel_servers[ch2] = server;
  state.channel_servers[lost] = orphan_server;  // a server not in the list still owns its channel
  state.channels[server] = {{"one", ch1, false}, {"two", ch2, false}};
  // The 6 of `lost` must show up in neither total: its entry in channel_servers keeps it out of
  // the direct ones, and its server has no channel list to be summed over.
  state.unread_counts = {{a, 2}, {b, 3}, {ch1, 4}, {ch2, 5}, {lost, 6}};
  EXPECT_EQ(direct_message_total(state), 5u);
  EXPECT_EQ(server_total(state, server), 9u);
  state.muted_conversations = {b, ch2};
  EXPECT_EQ(direct_message_total(state), 2u);
  EXPECT_EQ(server_total(state, server), 4u);
  EXPECT_EQ(server_total(state, orphan_server), 0u) << "channels not loaded: no number";
}

// Groups follow the order of the categories, and channels within a group follow the order of the
// channel list. The group without a category comes first.
TEST_F(SidebarLogic, ChannelGroupsKeepTheOrdersReceived) {
  const Uuid server = Uuid::random_v4();
  const Uuid c1 = Uuid::random_v4(), c2 = Uuid::random_v4(), c3 = Uuid::random_v4(), c4 = Uuid::random_v4();
  const Uuid voice = Uuid::random_v4(), empty = Uuid::random_v4();
  const std::vector<backend::ChannelEntry> channels = {{"a", c1, false}, {"b", c2, false}, {"c", c3, false},
                                                       {"d", c4, false}};
  // The first list holds the categories, the second assigns channels to them. c2 points to a
  // category that is not listed and c3 has no assignment, so both end up in the group without one.
  state.channel_categories[server] = {{{voice, "Voice"}, {empty, "Empty"}},
                                      {{c1, voice}, {c2, Uuid::random_v4()}, {c4, voice}}};
  const auto groups = channel_groups(state, server, channels);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_FALSE(groups[0].category);
  ASSERT_EQ(groups[0].channels.size(), 2u);
  EXPECT_EQ(groups[0].channels[0]->name, "b") << "an unknown category counts as none";
  EXPECT_EQ(groups[0].channels[1]->name, "c");
  EXPECT_EQ(groups[1].category, "Voice");
  ASSERT_EQ(groups[1].channels.size(), 2u);
  EXPECT_EQ(groups[1].channels[0]->name, "a");
  EXPECT_EQ(groups[1].channels[1]->name, "d");
  // A category without channels still gets its group, so it remains visible.
  EXPECT_EQ(groups[2].category, "Empty");
  EXPECT_TRUE(groups[2].channels.empty());
}

TEST_F(SidebarLogic, ChannelLabels) {
  const Uuid id = Uuid::random_v4();
  // The entry is taken by value and given the shared id, so the empty ids below don't matter and
  // each label reads the state set for `id`.
  const auto label = [&](backend::ChannelEntry entry) {
    entry.id = id;
    return channel_label(state, entry);
  };
  EXPECT_EQ(label({"general", {}, false}).text, "# general");
  // The fallback word "channel" is for an empty name only; a name of blanks is kept, as the next
  // check shows.
  EXPECT_EQ(label({"", {}, true}).text, "🔒 channel");
  EXPECT_EQ(label({"   ", {}, false}).text, "#    ") << "blanks stay as they are";
  // A slow mode of 0 seconds counts as off, although the map has an entry.
  state.slow_modes[id] = 0;
  EXPECT_EQ(label({"g", {}, false}).text, "# g");
  state.slow_modes[id] = 30;
  state.unread_counts[id] = 4;
  EXPECT_EQ(label({"g", {}, false}).text, "# g 🐢  (4)");
  EXPECT_TRUE(label({"g", {}, false}).strong);
  // Muting adds its own sign before the turtle and drops both the count and the strong style, even
  // though 4 messages are still unread.
  state.muted_conversations.insert(id);
  EXPECT_EQ(label({"g", {}, false}).text, "# g 🔕 🐢");
  EXPECT_FALSE(label({"g", {}, false}).strong);
  state.muted_conversations.clear();
  state.slow_modes.clear();
  state.unread_counts.clear();
  state.recent_users[id] = {Uuid::random_v4()};
  EXPECT_EQ(label({"g", {}, false}).text, "# g 🎧") << "others in the call";
  state.recent_users.clear();
  // The headphones have two sources: recent_users, emptied just before, and the user's own room,
  // matched by its conversation id.
  state.room = CallView{};
  state.room->conversation_id = id;
  EXPECT_EQ(label({"g", {}, false}).text, "# g 🎧") << "the user's own call";
}

TEST_F(SidebarLogic, CreatingAChannelTrimsSendsAndResets) {
  std::vector<BackendCommand> sent;
  const CommandSender send = [&](BackendCommand c) { sent.push_back(std::move(c)); };
  core::ServerSummary server;
  server.id = Uuid::random_v4();
  // The form holds the opposite of this flag ("unencrypted"), so after a reset its box must be
  // true.
  server.voice_encrypted_default = false;
  state.new_channel_name = " \t ";
  create_channel(state, server, send);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(state.new_channel_name, " \t ") << "a name of blanks stays in the field";

  state.new_channel_name = "  news ";
  state.new_channel_private = true;
  // The user's choice differs from the default, which shows that the command takes the form's
  // value and the reset takes the server's.
  state.new_channel_unencrypted = false;
  create_channel(state, server, send);
  ASSERT_EQ(sent.size(), 1u);
  // std::get throws if another kind of command was sent, which fails the test.
  const auto& command = std::get<BackendCommand::CreateChannel>(sent[0].value);
  EXPECT_EQ(command.name, "news");
  EXPECT_EQ(command.server_id, server.id);
  EXPECT_TRUE(command.is_private);
  EXPECT_TRUE(command.voice_encrypted);
  EXPECT_EQ(state.new_channel_name, "");
  EXPECT_FALSE(state.new_channel_private);
  EXPECT_TRUE(state.new_channel_unencrypted) << "back to the server's default";
}

// The pause is 450 ms and counts from the last edit. The second edit comes at 400 ms, so the
// lookup is due at 850 ms; 849 ms is still too early.
TEST_F(SidebarLogic, ThePauseBeforeALookupGivesOneLookupForTheLastText) {
  std::vector<BackendCommand> sent;
  const CommandSender send = [&](BackendCommand c) { sent.push_back(std::move(c)); };
  const MonoTime t0{std::chrono::seconds(10)};
  const auto edit = [&](std::string text, MonoTime at) {
    state.new_conversation_names = std::move(text);
    state.new_conversation_edited_at = at;
  };
  edit("bori", t0);
  look_up_after_pause(state, t0 + 300ms, send);
  edit(" boris ", t0 + 400ms);
  // At 500 ms the first text would have been due, but the edit restarted the pause.
  for (auto at : {500ms, 849ms}) look_up_after_pause(state, t0 + at, send);
  EXPECT_TRUE(sent.empty());
  // The first of these calls sends; the later two must not repeat it although the text is still
  // there.
  for (auto at : {850ms, 900ms, 2000ms}) look_up_after_pause(state, t0 + at, send);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<BackendCommand::LookupUser>(sent[0].value).query, "boris");
  edit("boris", t0 + 3s);
  look_up_after_pause(state, t0 + 4s, send);
  EXPECT_EQ(sent.size(), 1u) << "the same trimmed name is not looked up again";

  EXPECT_EQ(lookup_state(state, "boris"), LookupState::Unknown);
  // The pair is the name asked for and whether it exists. It answers only for exactly that name,
  // so an old answer never applies to newer text.
  state.user_lookup = {"boris", false};
  EXPECT_EQ(lookup_state(state, "boris"), LookupState::Missing);
  EXPECT_EQ(lookup_state(state, "borisk"), LookupState::Unknown) << "an answer for another name";
}

// Names are trimmed at the ends only, and the comma list goes out as one string. The answer of an
// earlier lookup is dropped with the text it belonged to.
TEST_F(SidebarLogic, CreatingAConversationResetsTheFormAndOpenSendsAsTyped) {
  std::vector<BackendCommand> sent;
  const CommandSender send = [&](BackendCommand c) { sent.push_back(std::move(c)); };
  state.new_conversation_open = true;
  state.new_conversation_names = "  anna, bob ";
  state.new_conversation_unencrypted = true;
  state.node_voice_encrypted_default = false;
  state.user_lookup = {"anna, bob", true};
  create_conversation(state, send);
  ASSERT_EQ(sent.size(), 1u);
  const auto& start = std::get<BackendCommand::StartConversation>(sent[0].value);
  EXPECT_EQ(start.member_names, "anna, bob");
  EXPECT_FALSE(start.voice_encrypted);
  EXPECT_EQ(state.new_conversation_names, "");
  EXPECT_FALSE(state.user_lookup);
  EXPECT_FALSE(state.new_conversation_open);
  EXPECT_TRUE(state.new_conversation_unencrypted) << "the node's default: not encrypted";

  state.join_input = "   ";
  open_join_input(state, send);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(state.join_input, "   ");
  // The blanks around the link are sent along; trimming only decides whether there is anything to
  // open.
  state.join_input = " tirna://testnode/u/boris ";
  open_join_input(state, send);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<BackendCommand::OpenLink>(sent[1].value).link, " tirna://testnode/u/boris ");
  EXPECT_EQ(state.join_input, "");
}

}  // namespace
}  // namespace tirna::gui::sidebar_tests
