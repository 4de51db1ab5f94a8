/*
 * Drives the app frame by frame on a clock the tests advance by hand, and checks what one round of
 * pumping does with links, notification clicks, backend events and the periodic sync. Input enters
 * through the desktop callbacks, through pushed backend events or by writing straight into the
 * signed-in state; results are read from the command log, that state, the window title and the
 * labels drawn. Most tests run whole frames, while the last two call pump_events directly, because
 * its return value says whether anything shown has changed. Tests that count commands for a later
 * step clear the log after signing in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frame/link_confirm.hpp"
#include "gui_test_support.hpp"
#include "tirna/platform/ui/labels.hpp"

namespace tirna::gui::app_tests {
namespace {

using namespace std::chrono_literals;
using backend::BackendCommand;
using backend::BackendEvent;

class PumpEvents : public testing::AppTest {};

TEST_F(PumpEvents, EventsAreAppliedFirstThenLinksThenTheSync) {
  std::deque<std::string> links = {"tirna://testnode/u/boris", "tirna://join/00000000-0000-4000-8000-000000000001"};
  // Hands over one link per call and ends with nullopt, so the single frame below has to keep
  // asking until the queue is empty to end up with the join link.
  app().desktop.take_link = [&]() -> std::optional<std::string> {
    if (links.empty()) return std::nullopt;
    auto link = links.front();
    links.pop_front();
    return link;
  };
  driver().run_frame();
  EXPECT_EQ(app().pending_link, "tirna://join/00000000-0000-4000-8000-000000000001") << "the newest link waits";
  // Clearing here makes index 0 below the first command of the sign-in.
  log().commands.clear();

  // 21 s is past the 20 s period, so a sync is already due when the account appears and its place
  // after the sign-in's commands can be checked.
  driver().advance(21s);
  sign_in({{common::Uuid::random_v4(), "boris"}});
  // The sign-in's own commands first, then the sync, in this frame; then what the drawn list asks.
  ASSERT_EQ(log().commands.size(), 4u);
  EXPECT_EQ(log().commands[0].tag(), backend::command_tag<BackendCommand::FetchNodeInfo>);
  EXPECT_EQ(log().commands[1].tag(), backend::command_tag<BackendCommand::ResolveDisplayNames>);
  EXPECT_EQ(log().commands[2].tag(), backend::command_tag<BackendCommand::PeriodicSync>);
  EXPECT_EQ(log().commands[3].tag(), backend::command_tag<BackendCommand::LoadConversationPeer>);
  // A link from outside waits for the user's yes instead of being sent.
  EXPECT_FALSE(app().pending_link);
  EXPECT_EQ(state().link_to_confirm, "tirna://join/00000000-0000-4000-8000-000000000001");
  EXPECT_TRUE(sent<BackendCommand::OpenDeepLink>().empty());
}

TEST_F(PumpEvents, ThePeriodicSyncGoesOutEveryTwentyWholeSeconds) {
  sign_in();
  log().commands.clear();
  driver().advance(19900ms);
  driver().run_frame();
  EXPECT_TRUE(sent<BackendCommand::PeriodicSync>().empty());
  // 19.9 s plus 0.1 s lands exactly on 20 s, which already counts as due.
  driver().advance(100ms);
  driver().run_frame();
  EXPECT_EQ(sent<BackendCommand::PeriodicSync>().size(), 1u);
  // 39 s have now passed since the sign-in but only 19 s since the sync; a timer that did not
  // restart would fire again here.
  driver().advance(19s);
  driver().run_frame();
  EXPECT_EQ(sent<BackendCommand::PeriodicSync>().size(), 1u) << "the timer restarted at the sync";
  driver().advance(1s);
  driver().run_frame();
  EXPECT_EQ(sent<BackendCommand::PeriodicSync>().size(), 2u);
}

TEST_F(PumpEvents, NoSyncBeforeSignIn) {
  // Three whole periods pass, so only the missing account can hold the sync back.
  driver().advance(60s);
  driver().run_frame();
  EXPECT_TRUE(sent<BackendCommand::PeriodicSync>().empty());
}

TEST_F(PumpEvents, TheTitleCountsUnreadMessagesAndIsSetOnlyOnChange) {
  const std::string first_title = driver().title();
  driver().run_frames(3);
  EXPECT_EQ(driver().title(), first_title) << "a total that stays 0 sets no title";

  const Uuid a = Uuid::random_v4(), b = Uuid::random_v4();
  sign_in({{a, "boris"}, {b, "clara"}});
  // The counts are written straight into the state and the next frame adds them up: 3 + 2 gives 5,
  // muting b leaves 3, and with no counts the number disappears from the title.
  state().unread_counts[a] = 3;
  state().unread_counts[b] = 2;
  driver().run_frame();
  EXPECT_EQ(driver().title(), "(5) Tirna");
  state().muted_conversations.insert(b);
  driver().run_frame();
  EXPECT_EQ(driver().title(), "(3) Tirna");
  state().unread_counts.clear();
  driver().run_frame();
  EXPECT_EQ(driver().title(), "Tirna");
}

TEST_F(PumpEvents, ANotificationClickOpensItsConversationOnlyWhenSignedIn) {
  const Uuid a = Uuid::random_v4();
  std::optional<Uuid> click = a;
  // The exchange hands the click over once and empties it, so an empty click afterwards proves
  // that the app asked for it.
  app().desktop.take_notification_click = [&] { return std::exchange(click, std::nullopt); };
  driver().run_frame();
  EXPECT_FALSE(click) << "taken and dropped on the login screen";
  sign_in({{a, "boris"}});
  // The first click was used up on the login screen, so a new one is needed.
  click = a;
  driver().run_frame();
  EXPECT_EQ(state().selected_conversation, a);
}

TEST_F(PumpEvents, TheLinkDialogSendsTheLinkOnlyOnOpen) {
  sign_in();
  // Setting the question directly skips take_link, so only the dialog's two answers are under
  // test.
  state().link_to_confirm = "tirna://testnode/u/boris";
  driver().run_frame();
  ASSERT_TRUE(driver().click_label("Cancel")) << testing::labels_text();
  driver().run_frame();
  EXPECT_FALSE(state().link_to_confirm);
  EXPECT_TRUE(sent<BackendCommand::OpenDeepLink>().empty());

  state().link_to_confirm = "tirna://testnode/u/boris";
  driver().run_frame();
  // The name in the question is the last part of the link.
  EXPECT_TRUE(platform::ui::find_label("Open a conversation with boris?")) << testing::labels_text();
  ASSERT_TRUE(driver().click_label("Open"));
  driver().run_frame();
  ASSERT_EQ(sent<BackendCommand::OpenDeepLink>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::OpenDeepLink>()[0].link, "tirna://testnode/u/boris");
}

// A link handed over while another is asked about waits: the click already on its way answers the
// link the user saw. Then the waiting one is asked about.
TEST_F(PumpEvents, ALaterLinkWaitsUntilTheShownOneIsAnswered) {
  sign_in();
  std::optional<std::string> handed = "tirna://testnode/u/boris";
  app().desktop.take_link = [&] { return std::exchange(handed, std::nullopt); };
  driver().run_frame();
  ASSERT_EQ(state().link_to_confirm, "tirna://testnode/u/boris");
  handed = "tirna://join/00000000-0000-4000-8000-000000000001";
  // The second link is offered while the first dialog is still open, and must not replace it.
  driver().run_frame();
  EXPECT_EQ(state().link_to_confirm, "tirna://testnode/u/boris") << "the question shown stays";
  ASSERT_TRUE(driver().click_label("Open")) << testing::labels_text();
  driver().run_frame();
  ASSERT_EQ(sent<BackendCommand::OpenDeepLink>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::OpenDeepLink>()[0].link, "tirna://testnode/u/boris");
  // The next question comes up only after the first has been answered, hence one more frame.
  driver().run_frame();
  EXPECT_EQ(state().link_to_confirm, "tirna://join/00000000-0000-4000-8000-000000000001");
}

TEST_F(PumpEvents, ALongLinkIsShownCutAndOpenedWhole) {
  sign_in();
  // The name has as many characters as the limit but is one byte longer, since ж takes two bytes.
  // It is cut only because the limit counts bytes, and a cut at exactly the limit would split the
  // ж, so the text must end one byte earlier.
  const std::string name = std::string(kLongestShownLink - 1, 'w') + "ж";
  const std::string link = "tirna://testnode/u/" + name;
  state().link_to_confirm = link;
  driver().run_until_idle();
  // The prefix takes 19 bytes, which leaves the limit minus 19 for the name before the ellipsis.
  const std::string shown = "tirna://testnode/u/" + std::string(kLongestShownLink - 19, 'w') + "…";
  EXPECT_TRUE(platform::ui::find_label(shown)) << testing::labels_text();
  const std::string question = "Open a conversation with " + std::string(kLongestShownLink - 1, 'w') + "…?";
  EXPECT_TRUE(platform::ui::find_label(question)) << "cut between characters: " << testing::labels_text();
  ASSERT_TRUE(driver().click_label("Open"));
  driver().run_frame();
  ASSERT_EQ(sent<BackendCommand::OpenDeepLink>().size(), 1u);
  EXPECT_EQ(sent<BackendCommand::OpenDeepLink>()[0].link, link);
}

// The window draws a frame only when a step says what is shown changed: the answers a periodic
// sync repeats round after round say nothing changed the second time.
TEST_F(PumpEvents, AnAnswerRepeatingWhatIsShownChangesNothing) {
  const Uuid a = Uuid::random_v4(), peer = Uuid::random_v4();
  sign_in({{a, "boris"}});
  driver().run_frame();
  // Starting from an empty queue ties each result below to the event just pushed.
  EXPECT_FALSE(pump_events(app())) << "nothing waiting";
  // Each entry is a function, so the repeated answer is a newly built event that is equal only by
  // value.
  const std::vector<std::pair<std::string, std::function<BackendEvent()>>> answers = {
      {"notification levels", [&] { return BackendEvent{BackendEvent::NotificationLevels{{{a, "none"}}}}; }},
      {"do not disturb", [] { return BackendEvent{BackendEvent::DoNotDisturb{"2030-01-02T03:04:05Z"}}; }},
      {"calls without encryption", [&] { return BackendEvent{BackendEvent::VoiceUnencryptedConversations{{a}}}; }},
      {"history transfers",
       [] { return BackendEvent{BackendEvent::HistoryTransfers{{{"laptop", Uuid{}, "1234"}}}}; }},
      {"typing", [&] { return BackendEvent{BackendEvent::Typing{{peer}, a}}; }},
      {"presence", [&] { return BackendEvent{BackendEvent::Presence{{peer}, a}}; }},
      {"recent call users", [&] { return BackendEvent{BackendEvent::RecentUsers{{peer}, a}}; }},
  };
  for (const auto& [name, answer] : answers) {
    push(answer());
    EXPECT_TRUE(pump_events(app())) << name << ": new";
    push(answer());
    EXPECT_FALSE(pump_events(app())) << name << ": repeated";
  }
  // The levels end as they began, with a at "none", but were empty in between. The result must
  // therefore gather the changes of each event and not compare the state before and after the
  // drain.
  push(BackendEvent{BackendEvent::NotificationLevels{}});
  push(BackendEvent{BackendEvent::NotificationLevels{{{a, "none"}}}});
  EXPECT_TRUE(pump_events(app())) << "a change in the middle of a drain";
}

TEST_F(PumpEvents, NewsForTheScreenChangeWhatIsShown) {
  const Uuid a = Uuid::random_v4();
  sign_in({{a, "boris"}});
  driver().run_frame();
  push(BackendEvent{BackendEvent::Messages{{{7, "hello"}}, a, false}});
  EXPECT_TRUE(pump_events(app())) << "a message";
  // The id belongs to no download started here; the end of a transfer alone has to count as a
  // change.
  log().files->end_download(Uuid::random_v4());
  EXPECT_TRUE(pump_events(app())) << "a file transfer";
  EXPECT_FALSE(pump_events(app()));
  std::optional<Uuid> click = a;
  app().desktop.take_notification_click = [&] { return std::exchange(click, std::nullopt); };
  EXPECT_TRUE(pump_events(app())) << "a notification's click";
}

}  // namespace
}  // namespace tirna::gui::app_tests
