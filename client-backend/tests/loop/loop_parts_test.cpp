// Parts of the loop on their own: publishing recent call users, room signals of replaced rooms,
// and how a failed sign-in is reported.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "arms/sign_in.hpp"
#include "backend_test_support.hpp"
#include "bridge/event_queue.hpp"
#include "calls/call_state.hpp"
#include "loop/backend_state.hpp"
#include "loop/handle_signal.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/platform/async/runtime.hpp"

namespace tirna::backend::testing::loop_tests {
namespace {

using common::Uuid;
using namespace std::chrono_literals;

const Uuid kRoomConversation = *Uuid::parse("cccccccc-0000-4000-8000-0000000000c1");
const Uuid kOtherConversation = *Uuid::parse("cccccccc-0000-4000-8000-0000000000c2");
// The two ids differ in their first byte, 0x01 against 0xf0. Compared as signed bytes, 0xf0 would
// be negative and come first, so the expected order also pins an unsigned comparison.
const Uuid kLow = *Uuid::parse("01000000-0000-4000-8000-000000000000");
const Uuid kHigh = *Uuid::parse("f0000000-0000-4000-8000-000000000000");

// Takes the events out in the order they were published and leaves the queue empty, so a later
// call returns just what came after.
std::vector<BackendEvent> drain(EventQueue& queue) {
  std::vector<BackendEvent> events;
  while (auto event = queue.pop()) events.push_back(std::move(*event));
  return events;
}

TEST(RecentUsersTest, PublishesChangesOnlyInByteOrderAndDropsAUserJustAfterTwentySeconds) {
  auto queue = std::make_shared<EventQueue>();
  EventSink events(queue, nullptr);
  CallState call;
  const CallState::Instant start{std::chrono::hours(5)};
  // kHigh is last seen at start and kLow one second later, so the two pass the twenty-second limit
  // at different moments.
  call.peer_presence[kRoomConversation] = {{kHigh, start}, {kLow, start + 1s}};

  // Here kHigh is exactly 20 s old and still listed, while kLow is 19 s old.
  sort_conversation_users(call, events, start + 20s);
  sort_conversation_users(call, events, start + 20s);  // unchanged: nothing more
  // One nanosecond more drops kHigh; kLow is now 19 s and 1 ns old and stays.
  sort_conversation_users(call, events, start + 20s + 1ns);
  // Now kLow is 20 s and 1 ns old, so the list becomes empty, and that change is published too.
  sort_conversation_users(call, events, start + 21s + 1ns);
  sort_conversation_users(call, events, start + 40s);  // still empty: published once

  auto published = drain(*queue);
  // Five calls give three events, since the second and the last find the list unchanged.
  ASSERT_EQ(published.size(), 3u);
  const std::vector<std::vector<Uuid>> lists = {{kLow, kHigh}, {kLow}, {}};
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const auto* recent = published[i].as<BackendEvent::RecentUsers>();
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->user_ids, lists[i]) << i;
    EXPECT_EQ(recent->conversation_id, kRoomConversation);
  }
}

// Holds a backend whose current room has generation 2, so that signals can be given the number of
// that room or of an earlier one.
class RoomSignalTest : public ::testing::Test {
 protected:
  RoomSignalTest() : backend_(EventSink(queue_, nullptr), SignalSender(std::make_shared<Wake>()),
                              steady_monotonic_clock(), runtime_.executor(), runtime_.blocking_pool()) {
    // A room whose task has not reported its media yet.
    backend_.call.room = std::make_shared<RoomHandle>(Inbox<RoomCommand>(std::make_shared<Wake>()), RoomShared{}, nullptr,
                                                      kRoomConversation, runtime_.executor());
    backend_.call.room_generation = 2;
  }
  // Runs the handler to its end on the test's thread, so its events can be drained as soon as this
  // returns.
  void handle(BackendSignal signal) { runtime_.block_on(handle_signal(backend_, std::move(signal))); }

  // The runtime and the queue are declared before the backend because its constructor arguments
  // use them; members are built in this order and destroyed in reverse.
  platform::async::Runtime runtime_{1};
  std::shared_ptr<EventQueue> queue_ = std::make_shared<EventQueue>();
  Backend backend_;
};

// Both signals name the right conversation but carry generation 1 against the current 2, so the
// generation alone has to rule them out.
TEST_F(RoomSignalTest, SignalsOfAReplacedRoomAreDropped) {
  handle({BackendSignal::RoomEnded{std::nullopt, kRoomConversation, 1}});
  handle({BackendSignal::RoomStatus{kRoomConversation, 1}});
  EXPECT_NE(backend_.call.room, nullptr);
  EXPECT_TRUE(drain(*queue_).empty());
}

TEST_F(RoomSignalTest, TheCurrentRoomsEndForAnotherConversationClosesItButKeepsTheRoom) {
  handle({BackendSignal::RoomStatus{kRoomConversation, 2}});
  // The generation matches but the conversation does not: a RoomClosed event goes out for the
  // other conversation, and the room stays.
  handle({BackendSignal::RoomEnded{std::nullopt, kOtherConversation, 2}});
  EXPECT_NE(backend_.call.room, nullptr);
  // With generation and conversation both matching, the room is released and the error travels on
  // as the reason.
  handle({BackendSignal::RoomEnded{common::Error("lost"), kRoomConversation, 2}});
  EXPECT_EQ(backend_.call.room, nullptr);

  auto events = drain(*queue_);
  ASSERT_EQ(events.size(), 3u);
  const auto* status = events[0].as<BackendEvent::RoomStatus>();
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->encrypted.has_value());  // not settled yet
  const auto* other = events[1].as<BackendEvent::RoomClosed>();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->conversation_id, kOtherConversation);
  EXPECT_FALSE(other->reason.has_value());
  const auto* closed = events[2].as<BackendEvent::RoomClosed>();
  ASSERT_NE(closed, nullptr);
  ASSERT_TRUE(closed->reason.has_value());
  EXPECT_EQ(closed->reason->text(), "lost");
}

// Builds a refused request as the sign-in code receives it: a catalogue message on top, with the
// HTTP status and body kept underneath.
common::Error refusal(std::uint16_t status, std::string body) {
  return core::message_over_refusal(common::Error::message("core-http-error"), core::HttpError(status, std::move(body)));
}

TEST(LoginErrorEventTest, ToldApartByStatusAndCodeNeverByTheMessageText) {
  // The code username_taken counts together with status 400; the same body under 409 below stays
  // an ordinary LoginFailed with its original message.
  EXPECT_TRUE(login_error_event(refusal(400, R"({"code":"username_taken"})")).is<BackendEvent::UsernameTaken>());

  auto other_status = login_error_event(refusal(409, R"({"code":"username_taken"})"));
  ASSERT_TRUE(other_status.is<BackendEvent::LoginFailed>());
  EXPECT_EQ(other_status.as<BackendEvent::LoginFailed>()->message.id(), "core-http-error");

  // A changed account key is recognised under both statuses, and its own message replaces the
  // general HTTP one.
  for (std::uint16_t status : {403, 409}) {
    auto changed = login_error_event(refusal(status, R"({"code":"account_key_changed"})"));
    ASSERT_TRUE(changed.is<BackendEvent::LoginFailed>());
    EXPECT_EQ(english(changed.as<BackendEvent::LoginFailed>()->message), message("gui-account-key-changed"));
  }

  // There is no HTTP error underneath, so the outer text is passed on unchanged and the inner
  // "errno 111" does not show in it.
  auto plain = login_error_event(common::Error::over("connection refused", common::Error("errno 111")));
  ASSERT_TRUE(plain.is<BackendEvent::LoginFailed>());
  EXPECT_EQ(plain.as<BackendEvent::LoginFailed>()->message.text(), "connection refused");
}

}  // namespace
}  // namespace tirna::backend::testing::loop_tests
