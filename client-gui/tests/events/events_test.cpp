/*
 * Feeds backend events into the running application and checks what they leave in its state, its
 * window and the commands it sends back. A test pushes events and then runs a frame, which applies
 * all that are waiting in the order they were pushed; until then the state is unchanged. Before
 * sign_in the login form takes the events, and after it the main state does, so the state may only
 * be read once signed in. Order matters inside a frame too, since edits, deletions and typing
 * marks depend on the sender that an earlier event named.
 */
#include <gtest/gtest.h>

#include "chat/chat_header.hpp"
#include "dates/rfc3339.hpp"
#include "events/main_events.hpp"
#include "events/typing_marks.hpp"
#include "gui_test_support.hpp"
#include "sidebar/row_texts.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::events_tests {
namespace {

using backend::BackendCommand;
using backend::BackendEvent;
using backend::DisplayEntry;

class Events : public testing::AppTest {
 protected:
  const Uuid chat = Uuid::random_v4();
  // Returns the ids in the order in which the messages are stored, so a comparison checks sorting
  // and repeats at once.
  std::vector<std::int64_t> ids() {
    std::vector<std::int64_t> out;
    for (const auto& e : state().messages[chat]) out.push_back(e.message_id);
    return out;
  }
};

TEST_F(Events, SignInAnswersApplyOnlyOnTheLoginScreen) {
  // std::get throws unless the login screen is showing, which holds here because nobody has signed
  // in yet.
  std::get<LoginScreen>(app().screen).form.mode = SignInMode::SecretPhrase;
  push(BackendEvent::UsernameTaken{});
  driver().run_frame();
  auto& form = std::get<LoginScreen>(app().screen).form;
  ASSERT_TRUE(form.error);
  // The message is compared by its id, so the check does not depend on the language.
  EXPECT_EQ(form.error->id(), "gui-app-drain-events-2");

  sign_in();
  // The address tells whether the main state was built anew. A second sign-in that replaced it
  // would lose the conversations and messages held there.
  const UiState* first = &state();
  BackendEvent::LoggedIn again;
  again.username = "boris";
  push(std::move(again));
  // A failure that comes late has no login form to go to any more and must leave the main screen
  // in place.
  push(BackendEvent::LoginFailed{common::Error("late")});
  driver().run_frame();
  EXPECT_EQ(&state(), first);
  EXPECT_EQ(state().username, "anna");
}

TEST_F(Events, NodeInformationForAnotherAddressIsDropped) {
  driver().run_frame();  // the form asks for the default address
  auto& form = std::get<LoginScreen>(app().screen).form;
  core::NodeInfo info;
  info.name = "Other";
  // This address differs from the form's by nothing but the slash at its end. That is enough to
  // drop the answer, since the two are compared as they are written.
  push(BackendEvent::NodeInfo{"http://127.0.0.1:9/", info});
  driver().run_frame();
  EXPECT_FALSE(form.node_info);
  push(BackendEvent::NodeInfo{"http://127.0.0.1:9", info});
  driver().run_frame();
  ASSERT_TRUE(form.node_info);
  EXPECT_EQ(form.node_info->name, "Other");
}

TEST_F(Events, AMessageIsShownOnceWhicheverWayItCameAndEditsChangeThatOne) {
  sign_in({{chat, "boris"}});
  const Uuid boris = Uuid::random_v4();
  // Message 3 comes by history and live, and 1 and 2 come twice as well, partly out of order.
  // Joined by id and sorted, they leave 1, 2, 3.
  push(BackendEvent::History{{{3, "c", false}, {1, "a", false}}, chat});
  push(BackendEvent::Messages{{{2, "b", false}, {3, "c", false}}, chat, false});
  push(BackendEvent::History{{{1, "a", false}, {2, "b", false}}, chat});
  // An edit is accepted only from the recorded sender, so this event has to come before the edit
  // of message 2.
  push(BackendEvent::MessageSender{chat, boris, 2});
  push(BackendEvent::MessageEdited{"b2", chat, 2, boris, false});
  push(BackendEvent::MessageEdited{"forged", chat, 3, boris, false});  // no known sender for 3
  driver().run_frame();
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(state().messages[chat][1].text, "b2");
  EXPECT_EQ(state().messages[chat][2].text, "c");
  // The refused edit must not leave its mark either, or message 3 would be shown as edited with
  // its old text.
  EXPECT_EQ(state().edited_messages[chat], (std::unordered_set<std::int64_t>{2}));
}

TEST_F(Events, OnlyTheSenderCanDeleteAMessage) {
  sign_in({{chat, "boris"}});
  const Uuid boris = Uuid::random_v4(), mallory = Uuid::random_v4();
  push(BackendEvent::Messages{{{5, "hi", false}}, chat, false});
  // Records who wrote message 5. The deletion by somebody else is then ignored, and the same event
  // with the right user takes effect.
  push(BackendEvent::MessageSender{chat, boris, 5});
  push(BackendEvent::MessageDeleted{chat, mallory, 5});
  driver().run_frame();
  EXPECT_FALSE(state().deleted_messages[chat].contains(5));
  push(BackendEvent::MessageDeleted{chat, boris, 5});
  driver().run_frame();
  EXPECT_TRUE(state().deleted_messages[chat].contains(5));
}

TEST_F(Events, UnreadCountsAndNotificationsFollowFocusAndLevels) {
  sign_in({{chat, "boris"}});
  std::vector<std::string> bodies;
  app().desktop.notify = [&](std::string, std::string body, const Uuid&) { bodies.push_back(body); };
  // Without focus no conversation counts as being read, so new messages are counted and announced.
  driver().set_focused(false);
  push(BackendEvent::Messages{{{1, "x", false}, {2, "(вы) y", true}, {3, "z", false}}, chat, false});
  driver().run_frame();
  // Two of the three messages are the peer's; the user's own is not counted. The batch gives one
  // notification with the number in it, not one for each message.
  EXPECT_EQ(state().unread_counts[chat], 2u);
  EXPECT_EQ(bodies, (std::vector<std::string>{"New messages: 2"}));

  // Muting silences the notification and leaves the counting alone, so the number rises from 2 to
  // 3.
  state().muted_conversations.insert(chat);
  push(BackendEvent::Messages{{{4, "w", false}}, chat, false});
  driver().run_frame();
  EXPECT_EQ(state().unread_counts[chat], 3u) << "a muted conversation still counts";
  EXPECT_EQ(bodies.size(), 1u);

  state().muted_conversations.clear();
  // With muting off again, an own message still neither counts nor notifies.
  push(BackendEvent::Messages{{{5, "(вы) mine", true}}, chat, false});
  driver().run_frame();
  EXPECT_EQ(state().unread_counts[chat], 3u);
  EXPECT_EQ(bodies.size(), 1u);

  driver().set_focused(true);
  state().selected_conversation = chat;
  push(BackendEvent::Messages{{{6, "seen", false}}, chat, false});
  driver().run_frame();
  // The entry is removed, not just left at 3: what was unread before counts as read too.
  EXPECT_FALSE(state().unread_counts.contains(chat)) << "the open conversation of a focused window is read";
  EXPECT_EQ(bodies.size(), 1u);
  // The time of arrival is kept for a message that was seen at once as well.
  EXPECT_TRUE(state().message_times[chat].contains(6));
}

// The backend's mark on the user's own texts goes by the own flag; a peer's text that starts the
// same way is the peer's and keeps it.
TEST_F(Events, TheOwnMarkLeavesOnlyTheUsersOwnTexts) {
  sign_in({{chat, "boris"}});
  push(BackendEvent::Messages{{{1, "(вы) mine", true}, {2, "(вы) hi", false}}, chat, false});
  driver().run_frame();
  const auto& shown = state().messages[chat];
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "mine");
  EXPECT_EQ(shown[1].text, "(вы) hi");
}

// What the sidebar row says for the user's own file and own edit as the backend sends them.
TEST_F(Events, OwnFilesAndOwnEditsArePreviewedWithoutTheMark) {
  sign_in({{chat, "boris"}});
  const std::string file = core::encode_file_ref(
      core::new_file_ref(Uuid::random_v4(), common::Bytes(32, 7), "report.pdf", "application/pdf", 10, std::nullopt));
  push(BackendEvent::Messages{{{1, std::string(backend::kOwnMarker) + file, true}}, chat, false});
  // Names the user as the sender. Own messages need this record too before an own edit of them is
  // accepted, as for message 2 below.
  push(BackendEvent::MessageSender{chat, state().user_id, 1});
  driver().run_frame();
  // The file name can be shown only after the mark in front of the encoded file was taken off.
  // "You:" comes from the own flag and not from the mark.
  EXPECT_EQ(conversation_preview(state(), chat), "You: 📎 report.pdf");
  push(BackendEvent::Messages{{{2, std::string(backend::kOwnMarker) + "first", true}}, chat, false});
  push(BackendEvent::MessageSender{chat, state().user_id, 2});
  // The edited text carries the mark again, so it has to be taken off here as well as on arrival.
  push(BackendEvent::MessageEdited{std::string(backend::kOwnMarker) + "second", chat, 2, state().user_id, true});
  driver().run_frame();
  EXPECT_EQ(state().messages[chat].back().text, "second");
  EXPECT_EQ(conversation_preview(state(), chat), "You: second");
}

TEST_F(Events, AnErrorIsTakenForARemovalOnlyByItsKind) {
  sign_in({{chat, "boris"}});
  state().selected_conversation = chat;
  // The wording sounds like a removal but comes as a plain error, so it is shown as one and the
  // conversation stays open.
  push(BackendEvent::Error{common::Error("peer EVICTED the cache")});
  driver().run_frame();
  EXPECT_EQ(state().status, "peer EVICTED the cache");
  EXPECT_TRUE(state().status_is_error);
  EXPECT_EQ(state().selected_conversation, chat);

  push(BackendEvent::RemovedFromConversation{{chat}});
  driver().run_frame();
  EXPECT_FALSE(state().selected_conversation);
  EXPECT_EQ(state().status, "You were removed from this conversation or server — it has been closed.");
}

TEST_F(Events, ARoomJoinedWithoutACallViewIsLeft) {
  sign_in({{chat, "boris"}});
  // There is no call view to show the joined room in, so the application answers with LeaveRoom
  // instead of staying in it unseen.
  push(BackendEvent::RoomJoined{nullptr, nullptr, nullptr, chat});
  driver().run_frame();
  EXPECT_EQ(sent<BackendCommand::LeaveRoom>().size(), 1u);
  EXPECT_FALSE(state().room);

  // Now a view for the same conversation is waiting. The same event marks it as joined, and the
  // count of LeaveRoom stays at the one from before.
  state().room.emplace();
  state().room->conversation_id = chat;
  push(BackendEvent::RoomJoined{nullptr, nullptr, nullptr, chat});
  driver().run_frame();
  EXPECT_EQ(sent<BackendCommand::LeaveRoom>().size(), 1u);
  EXPECT_TRUE(state().room->joined);

  // A room closed without a reason is an ordinary leaving, so the status is not an error.
  push(BackendEvent::RoomClosed{std::nullopt, chat});
  driver().run_frame();
  EXPECT_FALSE(state().room);
  EXPECT_EQ(state().status, "you left the room");
  EXPECT_FALSE(state().status_is_error);
}

TEST_F(Events, AStartedConversationIsOpened) {
  sign_in({{chat, "boris"}});
  const Uuid saved = Uuid::random_v4();
  push(BackendEvent::Conversations{{{chat, "boris"}, {saved, "anna"}}});
  driver().run_frame();
  EXPECT_FALSE(state().selected_conversation) << "a list alone opens nothing";
  // The id after the list names the conversation to open, and it is part of the list that came
  // with it.
  push(BackendEvent::Conversations{{{chat, "boris"}, {saved, "anna"}}, saved});
  driver().run_frame();
  EXPECT_EQ(state().selected_conversation, saved);
}

TEST_F(Events, AMessageEndsItsSendersTypingMark) {
  sign_in({{chat, "boris"}});
  const Uuid boris = Uuid::random_v4(), carl = Uuid::random_v4();
  // Both are typing before any message arrives. The history event that follows brings an old
  // message, which says nothing about what its sender is doing now.
  push(BackendEvent::Typing{{boris, carl}, chat});
  push(BackendEvent::History{{{4, "older", false}}, chat});
  push(BackendEvent::MessageSender{chat, carl, 4});
  driver().run_frame();
  EXPECT_EQ(state().typing[chat], (std::vector<Uuid>{boris, carl})) << "a message of the history ends nothing";

  push(BackendEvent::Messages{{{5, "hi", false}}, chat});
  // The message itself does not say who wrote it, so the typing mark goes when this event names
  // the sender of a live message.
  push(BackendEvent::MessageSender{chat, boris, 5});
  driver().run_frame();
  EXPECT_EQ(state().typing[chat], std::vector<Uuid>{carl});
  // The node goes on listing the notice that led to the message for a while.
  push(BackendEvent::Typing{{boris, carl}, chat});
  driver().run_frame();
  EXPECT_EQ(state().typing[chat], std::vector<Uuid>{carl});
  // Once the node dropped it, a new notice is new typing.
  push(BackendEvent::Typing{{carl}, chat});
  push(BackendEvent::Typing{{boris, carl}, chat});
  driver().run_frame();
  EXPECT_EQ(state().typing[chat], (std::vector<Uuid>{boris, carl}));

  push(BackendEvent::Messages{{{6, "again", false}}, chat});
  push(BackendEvent::MessageSender{chat, boris, 6});
  // All three events fall into one frame. The notice comes after the message, and still it is
  // taken for the old one and shows nothing.
  push(BackendEvent::Typing{{boris}, chat});
  driver().run_frame();
  EXPECT_TRUE(state().typing[chat].empty());
  // Moves the driver's clock on by the life of a notice. One listed after that cannot be the
  // notice from before the message, so it counts as new.
  driver().advance(kTypingNoticeLasts);
  push(BackendEvent::Typing{{boris}, chat});
  driver().run_frame();
  EXPECT_EQ(state().typing[chat], std::vector<Uuid>{boris}) << "still typing after the notice lapsed: typing again";
}

TEST_F(Events, TheKeptTextsFollowAChangeOfLanguage) {
  const Uuid saved = Uuid::random_v4();
  sign_in({{chat, "boris"}, {saved, "anna"}});
  push(BackendEvent::RoomClosed{std::nullopt, chat});
  driver().run_frame();
  ASSERT_EQ(state().status, "you left the room");
  // The conversation that bears the user's own name is shown under this title.
  ASSERT_EQ(chat_title(state(), saved).title, "★ Saved Messages");
  i18n::set_language("ru");
  // The frame after the change puts the kept texts into the new language, with no new event
  // needed.
  driver().run_frame();
  EXPECT_EQ(state().status, "вы вышли из комнаты");
  EXPECT_EQ(chat_title(state(), saved).title, "★ Избранное");
  // A status given as plain text has nothing to translate from, so the change back to English must
  // not touch it.
  set_status(state(), "typed by hand", false);
  i18n::set_language("en");
  driver().run_frame();
  EXPECT_EQ(state().status, "typed by hand") << "a plain text stays as it was";
}

TEST_F(Events, AnIncomingCallIsAnnouncedUnlessTheConversationIsMuted) {
  sign_in({{chat, "boris"}});
  std::vector<std::string> titles;
  app().desktop.notify = [&](std::string title, std::string, const Uuid&) { titles.push_back(title); };
  state().muted_conversations.insert(chat);
  push(BackendEvent::IncomingCall{chat});
  driver().run_frame();
  // The status is still the one set by signing in.
  EXPECT_EQ(state().status, "signed in as anna") << "a muted call changes nothing";
  EXPECT_TRUE(titles.empty());
  state().muted_conversations.clear();
  push(BackendEvent::IncomingCall{chat});
  // This conversation is not in the list, so its title falls back to a fixed name. Both calls are
  // handled in one frame, and the status shows the later one.
  push(BackendEvent::IncomingCall{Uuid::random_v4()});
  driver().run_frame();
  EXPECT_EQ(titles, (std::vector<std::string>{"boris", "Tirna"}));
  EXPECT_EQ(state().status, "Tirna is calling — join the conversation room");
}

TEST_F(Events, TimelineNotesStaySortedAndUnrepeated) {
  sign_in({{chat, "boris"}});
  // Notes are sorted by message id, and those with the same id keep the order in which they were
  // added. A note is dropped only if both id and text repeat: the second "a" goes, "b" stays, and
  // "c" at 2 moves to the front.
  add_timeline_note(state(), chat, 5, "a");
  add_timeline_note(state(), chat, 5, "a");
  add_timeline_note(state(), chat, 5, "b");
  add_timeline_note(state(), chat, 2, "c");
  using Note = std::pair<std::int64_t, std::string>;
  EXPECT_EQ(state().timeline_notes[chat], (std::vector<Note>{{2, "c"}, {5, "a"}, {5, "b"}}));
}

TEST_F(Events, CallEncryptionChangesBecomeNotesNamingWhoChangedIt) {
  const Uuid group = Uuid::random_v4(), boris = Uuid::random_v4(), stranger = Uuid::random_v4();
  sign_in({{chat, "boris"}});
  state().help_open = false;
  state().user_display_names[boris] = "Boris B.";
  push(BackendEvent::History{{{4, "hello", false}}, chat});
  // Off and on at the same message give two notes, since their texts differ.
  push(BackendEvent::CallEncryptionNote{chat, 4, state().user_id, false});
  push(BackendEvent::CallEncryptionNote{chat, 4, state().user_id, true});
  // The name is looked up in steps: the user is "You", then a known display name is taken, then
  // the conversation's name. Where none is known the name stays empty, which gives the note that
  // begins with a colon.
  push(BackendEvent::CallEncryptionNote{chat, 5, boris, false});
  push(BackendEvent::CallEncryptionNote{chat, 6, stranger, true});  // no name known: the peer's
  push(BackendEvent::CallEncryptionNote{group, 7, stranger, false});  // not even a conversation known
  state().selected_conversation = chat;
  driver().run_until_idle();
  using Note = std::pair<std::int64_t, std::string>;
  EXPECT_EQ(state().timeline_notes[chat],
            (std::vector<Note>{{4, "You turned off call encryption"},
                               {4, "You turned on call encryption"},
                               {5, "Boris B.: calls are now unencrypted"},
                               {6, "boris: calls are encrypted again"}}));
  EXPECT_EQ(state().timeline_notes[group], (std::vector<Note>{{7, ": calls are now unencrypted"}}));
  // The note is drawn in the window although the conversation holds no message 5.
  EXPECT_TRUE(platform::ui::find_label("Boris B.: calls are now unencrypted")) << testing::labels_text();
}

TEST_F(Events, AccountDeletionRemovesOnlyItsOwnProfileAndReturnsToLogin) {
  sign_in();
  // Taken before the event, because the main state is gone once the login screen is back.
  const auto own = profiles_.root() / state().profile_name;
  // A second profile whose folder begins with the user's name too. It must survive, so the
  // deletion has to go by the whole folder name.
  const auto other = profiles_.root() / "anna_2e@127.0.0.1_3a9";
  std::filesystem::create_directories(own);
  std::filesystem::create_directories(other);
  push(BackendEvent::AccountDeleted{std::nullopt});
  driver().run_frame();
  // get_if gives null if another screen is showing, so the assertion below reports it instead of
  // an exception.
  auto* login = std::get_if<LoginScreen>(&app().screen);
  ASSERT_NE(login, nullptr);
  // The form's error field also carries this notice, which is how the user learns of the deletion
  // on the login screen.
  EXPECT_EQ(login->form.error->text(), "Account “anna” has been deleted.");
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(Events, DisplayNamesKeepTheSavedMessagesTitle) {
  sign_in();
  EXPECT_EQ(state().display_names["anna"], "★ Saved Messages");
  // An answer without names must not clear the title that signing in has set for the user's own
  // name.
  push(BackendEvent::DisplayNamesResolved{});
  driver().run_frame();
  EXPECT_EQ(state().display_names.size(), 1u);
  EXPECT_EQ(state().display_names["anna"], "★ Saved Messages");
}

// Names chosen by others and file names lose the overrides and invisible characters that would
// show "exe.jpg" for a program or hide an extension, wherever the window draws them.
TEST_F(Events, NamesOfOthersAndFileNamesAreShownWithoutOverridesOrInvisibleCharacters) {
  const Uuid boris = Uuid::random_v4(), vera = Uuid::random_v4();
  sign_in({{chat, "boris"}});
  state().help_open = false;
  // An invisible space stands before the last extension, and the type claims a PDF. The name must
  // come out with its real ending in view.
  const std::string file = core::encode_file_ref(core::new_file_ref(
      Uuid::random_v4(), common::Bytes(32, 7), "report.pdf\u200B.desktop", "application/pdf", 10, std::nullopt));
  // The names arrive by three ways: by user name, by user id and with a server's members. Each has
  // to be cleaned, as each fills what the window draws from.
  push(BackendEvent::DisplayNamesResolved{{{"boris", "\u202Egpj.exe"}}});
  push(BackendEvent::DisplayNames{{{boris, "Bo\u2066ris\u200D"}}});
  core::ServerMember member;
  member.user_id = vera;
  member.username = "vera";
  member.display_name = "\uFEFFVe\u200Fra\u202D";
  push(BackendEvent::ServerMembers{{member}, Uuid::random_v4()});
  push(BackendEvent::Messages{{{1, file, false}}, chat, false});
  push(BackendEvent::MessageSender{chat, boris, 1});
  state().selected_conversation = chat;
  driver().run_until_idle();

  EXPECT_EQ(state().display_names["boris"], "gpj.exe");
  EXPECT_EQ(state().user_display_names[boris], "Boris");
  EXPECT_EQ(state().user_display_names[vera], "Vera");
  EXPECT_EQ(conversation_preview(state(), chat), "📎 report.pdf.desktop");
  EXPECT_TRUE(platform::ui::find_label("gpj.exe")) << testing::labels_text();
  EXPECT_TRUE(platform::ui::find_label("report.pdf.desktop")) << testing::labels_text();
  // Checks every label of the frame, character by character. next_code_point moves `pos` on
  // itself, so the inner loop has no step of its own.
  for (const auto& label : platform::ui::frame_labels())
    for (std::size_t pos = 0; pos < label.text.size();)
      EXPECT_FALSE(common::is_disguising_character(common::next_code_point(label.text, pos))) << label.text;
}

TEST_F(Events, DoNotDisturbReadsTheNodesTimes) {
  // A small "t" or a space may stand between date and time, and 15:07 one hour east is 14:07 UTC,
  // the same moment.
  EXPECT_EQ(parse_rfc3339("2024-03-05t14:07:00Z"), parse_rfc3339("2024-03-05 15:07:00+01:00"));
  EXPECT_TRUE(parse_rfc3339("2024-03-05T14:07:00.250Z"));
  // The form is right but February has no 30th, so the date is refused and not carried over into
  // March.
  EXPECT_FALSE(parse_rfc3339("2024-02-30T14:07:00Z"));
  EXPECT_FALSE(parse_rfc3339("tomorrow"));
  sign_in();
  // A time that cannot be read leaves do not disturb without an end time, as if none had been
  // sent.
  push(BackendEvent::DoNotDisturb{"nonsense"});
  driver().run_frame();
  EXPECT_FALSE(state().dnd_until);
}

}  // namespace
}  // namespace tirna::gui::events_tests
