// The notification loop on the test node's event socket: the frames that start a fetch, the
// catch-up after every connection, re-login on a refused upgrade, and the ends of the task
// (the account's key changed elsewhere, the session ended or dropped).

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "session_test_support.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/session/notifications.hpp"
#include "tirna/core/session/people.hpp"

namespace tirna::core::session_tests {
namespace {

using namespace std::chrono_literals;
using testing::count_requests;
using testing::message;

const common::Uuid kFirst = *common::Uuid::parse("cccccccc-0000-4000-8000-0000000000c1");
const common::Uuid kSecond = *common::Uuid::parse("cccccccc-0000-4000-8000-0000000000c2");

// The conversations handed to the handler, in order, from any thread. The handler shares what it
// records, since the listening task may still be ending on a runtime thread when a test is over.
class Handled {
 public:
  ConversationHandler handler() {
    return [state = state_](const std::shared_ptr<Session>&, const common::Uuid& id) {
      std::lock_guard held(state->mutex);
      state->ids.push_back(id);
      state->changed.notify_all();
    };
  }
  // Waits until at least `count` have come; the ones that came.
  std::vector<common::Uuid> wait_for(std::size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock held(state_->mutex);
    state_->changed.wait_for(held, limit, [&] { return state_->ids.size() >= count; });
    return state_->ids;
  }
  std::vector<common::Uuid> now() { return wait_for(0, 0ms); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<common::Uuid> ids;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

bool wait_done(const platform::async::TaskHandle& task, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!task.done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  return task.done();
}

class Notifications : public testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    auto signed_in = sign_in("ann", "ann", testing::identity_of(1));
    ASSERT_TRUE(signed_in) << signed_in.error().text();
    ann_ = *signed_in;
  }
  void store_conversations() {
    for (const char* id : {"cccccccc-0000-4000-8000-0000000000c1", "not a uuid", "cccccccc-0000-4000-8000-0000000000c2"}) {
      ASSERT_TRUE(run(ann_->store().upsert_conversation(id, "peer")));
    }
  }
  platform::async::TaskHandle start(ListenTimings timings = {.after_end = 50ms, .after_failure = 50ms}) {
    return start_listen_task(runtime_.executor(), ann_, handled_.handler(), timings);
  }

  std::shared_ptr<Session> ann_;
  Handled handled_;
};

TEST(ConversationInFrame, OnlyAnObjectWithAUuidStringNamesAConversation) {
  const std::string id = kFirst.to_string();
  EXPECT_EQ(conversation_in_frame(R"({"conversation_id":")" + id + R"("})"), kFirst);
  EXPECT_EQ(conversation_in_frame(R"({"other":1,"conversation_id":")" + id + R"(","more":[]})"), kFirst);
  for (const std::string& frame : std::vector<std::string>{R"({"conversation_id":7})", R"({"conversation_id":null})",
                                  R"({"conversation_id":"not-a-uuid"})", R"({"id":")" + id + R"("})",
                                  R"([")" + id + R"("])", "\"" + id + "\"", "not json", ""}) {
    EXPECT_EQ(conversation_in_frame(frame), std::nullopt) << frame;
  }
}

TEST_F(Notifications, EveryStoredConversationAndThenEveryFrameReachTheHandler) {
  store_conversations();
  auto task = start();
  EXPECT_EQ(handled_.wait_for(2), (std::vector<common::Uuid>{kFirst, kSecond}));
  // The node lists a socket only once its upgrade answer has gone out, so the client may be
  // reading before the node would send it anything.
  ASSERT_TRUE(node_.wait_for_sockets(1, 5s));
  node_.notify(kSecond.to_string());
  node_.notify("not-a-uuid");
  node_.notify(kFirst.to_string());
  EXPECT_EQ(handled_.wait_for(4), (std::vector<common::Uuid>{kFirst, kSecond, kSecond, kFirst}));
  EXPECT_FALSE(task.done());
}

TEST_F(Notifications, AfterASilentConnectionTheLoopReconnectsAndCatchesUp) {
  store_conversations();
  auto task = start({.silence = 300ms, .after_end = 50ms, .after_failure = 50ms});
  ASSERT_TRUE(node_.wait_for_sockets(2, 5s));
  EXPECT_GE(handled_.wait_for(4).size(), 4u);

  auto pass = run(listen(ann_, [](const std::shared_ptr<Session>&, const common::Uuid&) {}, {.silence = 100ms}));
  ASSERT_FALSE(pass);
  EXPECT_EQ(pass.error().text(), message("core-listen-1", {{"as_secs", "0"}}));
}

TEST_F(Notifications, ARefusedUpgradeSignsInAgainOnce) {
  node_.expire_tokens();
  const auto challenges = count_requests(node_, "/v1/identity/challenge");
  auto task = start();
  ASSERT_TRUE(node_.wait_for_sockets(1, 5s));
  node_.notify(kFirst.to_string());
  EXPECT_EQ(handled_.wait_for(1), std::vector<common::Uuid>{kFirst});
  EXPECT_EQ(count_requests(node_, "/v1/identity/challenge"), challenges + 1);
  EXPECT_EQ(count_requests(node_, "/v1/ws"), 2u);
}

TEST_F(Notifications, TheTaskEndsForGoodWhenTheAccountKeyChangedElsewhere) {
  node_.replace_identity_key("ann", testing::identity_of(9).public_key());
  auto task = start();
  ASSERT_TRUE(wait_done(task));
  const auto upgrades = count_requests(node_, "/v1/ws");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count_requests(node_, "/v1/ws"), upgrades);
}

TEST_F(Notifications, TheTaskStopsWhenTheSessionEnds) {
  store_conversations();
  auto task = start();
  ASSERT_EQ(handled_.wait_for(2).size(), 2u);
  run(ann_->end());
  ASSERT_TRUE(wait_done(task));
  node_.notify(kFirst.to_string());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(handled_.now().size(), 2u);
  EXPECT_EQ(count_requests(node_, "/v1/ws"), 1u);
}

TEST_F(Notifications, TheTaskStopsWhenTheSessionIsDropped) {
  store_conversations();
  auto task = start();
  ASSERT_EQ(handled_.wait_for(2).size(), 2u);
  std::weak_ptr<Session> weak = ann_;
  ann_.reset();
  // The task holds no share of the session while it reads, so the session goes, and the task with it.
  ASSERT_TRUE(wait_done(task));
  EXPECT_TRUE(weak.expired());
  node_.notify(kFirst.to_string());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(handled_.now().size(), 2u);
}

}  // namespace
}  // namespace tirna::core::session_tests
