// The command loop as the window sees it: commands without a session, the order of commands, the
// node's self-description without a session, and the end of the commands.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backend_test_support.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing::loop_tests {
namespace {

using C = BackendCommand;

// Expands the indices into one value-initialised command per alternative of the variant, so a
// newly added command joins the test below by itself.
template <std::size_t... I>
std::vector<BackendCommand> every_command(std::index_sequence<I...>) {
  return {BackendCommand(std::variant_alternative_t<I, BackendCommand::Variant>{})...};
}

TEST(LoopTest, CommandsThatNeedASessionOrARoomGiveNoEventBeforeSignIn) {
  RecordingWindow window;
  // These four are left out because they work without a session and would answer with events of
  // their own.
  const std::set<std::size_t> without_session = {command_tag<C::Login>, command_tag<C::Register>,
                                                  command_tag<C::LoginWithSecret>, command_tag<C::FetchNodeInfo>};
  std::size_t sent = 0;
  for (auto& command : every_command(std::make_index_sequence<kCommandCount>())) {
    if (without_session.contains(command.tag())) continue;
    window.send(std::move(command));
    ++sent;
  }
  // Confirms that exactly four were skipped; a tag listed twice in the set would let one more
  // command through.
  ASSERT_EQ(sent, kCommandCount - 4);
  window.send(marker_command());
  // Commands run in order, so if the marker's answer is the first event, none of the commands
  // before it gave one. The single redraw counted below says the same.
  EXPECT_TRUE(is_marker_answer(window.next()));
  EXPECT_EQ(window.redraws(), 1u);
  EXPECT_TRUE(window.close().empty());
}

TEST(LoopTest, NodeInfoNeedsNoSessionAndNamesTheAddressAsTyped) {
  testnode::TestNode node;
  RecordingWindow window;
  // The added spaces and slash must come back in the answer untouched, as the window matches
  // answers by the address it sent.
  const std::string typed = "  " + node.address() + "/ ";
  const std::string silent = "http://127.0.0.1:9";
  window.send(C::FetchNodeInfo{typed});
  window.send(C::FetchNodeInfo{silent});
  // Answers are stored by address, so they may arrive in either order.
  std::map<std::string, std::optional<core::NodeInfo>> answers;
  for (int i = 0; i < 2; ++i) {
    auto answer = window.next_as<BackendEvent::NodeInfo>();
    answers.emplace(answer.address, std::move(answer.info));
  }
  // Checked before the lookups below, because operator[] would insert an empty entry for a missing
  // address.
  ASSERT_TRUE(answers.contains(typed) && answers.contains(silent));
  ASSERT_TRUE(answers[typed].has_value());
  EXPECT_EQ(answers[typed]->server_name, "testnode");
  EXPECT_FALSE(answers[silent].has_value());
  EXPECT_TRUE(window.close().empty());  // nothing else, in particular no error
}

TEST(LoopTest, ACommandStartsOnlyAfterTheOneBeforeHasSentItsLastEvent) {
  testnode::TestNode node;
  // The delayed refusal keeps the login busy for 300 ms, time enough for the marker to overtake it
  // if commands ran side by side.
  node.set_reply("/v1/info", {.status = 503, .body = "{}", .head_delay = std::chrono::milliseconds(300)});
  TempFolder folder;
  RecordingWindow window;
  window.send(C::Login{node.address(), folder.path() / "ann", "ann"});
  window.send(marker_command());
  auto slow = window.next_as<BackendEvent::LoginFailed>();
  EXPECT_EQ(slow.message.id(), "core-http-error") << english(slow.message);
  EXPECT_TRUE(is_marker_answer(window.next()));
}

TEST(LoopTest, TheEndOfTheCommandsLetsTheQueuedOnesRunAndFinishesTheEvents) {
  RecordingWindow window;
  for (int i = 0; i < 3; ++i) window.send(marker_command());
  // Closing returns the events not read yet, here the answers to all three markers queued
  // beforehand.
  auto rest = window.close();
  ASSERT_EQ(rest.size(), 3u);
  for (const auto& event : rest) EXPECT_TRUE(is_marker_answer(event));
  EXPECT_TRUE(window.handle().finished());
  window.send(marker_command());  // dropped: the backend has ended
  EXPECT_FALSE(window.handle().poll().has_value());
  // Three answers gave three redraws; the dropped command added none.
  EXPECT_EQ(window.redraws(), 3u);
}

}  // namespace
}  // namespace tirna::backend::testing::loop_tests
