// Sending messages on the test node: the post's flags from what the author wrote, the MLS state
// saved before the post, the history row, and the failures that leave no row.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "session_test_support.hpp"
#include "tirna/common/hex.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/crypto/signaling.hpp"

namespace tirna::core::session_tests {
namespace {

using nlohmann::json;
using testing::count_requests;
using testing::message;
using testing::kSessionConversation;


// Each test starts with ann signed in, a conversation posted to the node, and an MLS group made in
// her device's own state under the same id. A send needs that group: for an id without one it
// fails before anything is posted.
class Send : public testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    auto signed_in = sign_in("ann", "ann", testing::identity_of(1));
    ASSERT_TRUE(signed_in) << signed_in.error().text();
    ann_ = *signed_in;
    auto created = run(authed_request(*ann_, [](const NodeApi& api, std::string_view token) {
      return post_conversation(api, token, kSessionConversation, {}, true);
    }));
    ASSERT_TRUE(created) << created.error().text();
    // The MLS state is reached only by handing over the held lock. `held` lives until the end of
    // SetUp, so the lock is free again when the test body sends.
    auto held = run(ann_->lock_mls());
    ASSERT_TRUE(held);
    EXPECT_TRUE(crypto::mls::create_empty_group(ann_->mls(*held), kSessionConversation.octets()));
  }

  std::string path() const { return "/v1/conversations/" + kSessionConversation.to_string() + "/messages"; }
  common::Result<std::int64_t> send(std::string_view payload) {
    return run(send_message(*ann_, kSessionConversation, payload));
  }
  // The request is dereferenced unchecked, so call this only after a send has reached the node.
  json last_post() const { return json::parse(node_.last_request(path())->body); }
  std::vector<DecryptedMessage> history() { return *run(load_history(*ann_, kSessionConversation)); }
  platform::mls::StorageMap stored_mls() { return *run(ann_->store().mls_entries()); }

  std::shared_ptr<Session> ann_;
};

TEST_F(Send, ThePostIsFlaggedFromWhatTheAuthorWrote) {
  struct Case {
    std::string payload;
    json flags;  // the body without "ciphertext"
  };
  // An expected empty object means that the flags are left out, not sent as false. The full stop
  // in "ping @here." does not hide the mention, and JSON that has no "kind" is searched as plain
  // text. An edit is posted with push false and without a mention flag even though its new text
  // says @everyone.
  const std::vector<Case> cases = {
      {"hello", json::object()},
      {"@everyone look", {{"mention_everyone", true}}},
      {"ping @here.", {{"mention_everyone", true}}},
      {R"({"not":"a payload @here"})", {{"mention_everyone", true}}},
      {R"({"kind":"tirna.reply.v1","reply_to":3,"text":"@все сюда"})", {{"mention_everyone", true}}},
      // A reply quoting others, a file's name and a forwarded text are not the author's words.
      {R"({"kind":"tirna.reply.v1","reply_to":3,"text":"ok","quote":"@everyone"})", json::object()},
      {R"({"kind":"tirna.file.v2","blob_id":"x","key":"k","name":"@here.txt","mime":"text/plain","size":1})",
       json::object()},
      {R"({"kind":"tirna.forward.v1","from":"bob","inner":"@everyone meeting"})", json::object()},
      {R"({"kind":"tirna.edit.v1","message_id":3,"text":"@everyone"})", {{"push", false}}},
      {R"({"kind":"tirna.reaction.v1","message_id":3,"emoji":"+","add":true})", {{"push", false}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.payload);
    auto id = send(row.payload);
    ASSERT_TRUE(id) << id.error().text();
    json body = last_post();
    EXPECT_TRUE(body.contains("ciphertext"));
    // The ciphertext differs with each encryption, so only its presence is checked. Comparing the
    // whole remaining object also fails the test when an unexpected flag appears.
    body.erase("ciphertext");
    EXPECT_EQ(body, row.flags);
  }
}

TEST_F(Send, ASentMessageIsKeptWithTheOwnIdAndTheSendTime) {
  auto first = send("one");
  auto second = send("two");
  ASSERT_TRUE(first && second);
  // The returned id is the node's number for the message. The conversation is new in this test, so
  // numbering starts at 1, and the history rows must carry the same numbers.
  EXPECT_EQ(*first, 1);
  EXPECT_EQ(*second, 2);
  EXPECT_EQ(history(), (std::vector<DecryptedMessage>{{ann_->user_id(), 1, "one"}, {ann_->user_id(), 2, "two"}}));
  const auto times = *run(ann_->store().message_times(kSessionConversation.to_string()));
  ASSERT_EQ(times.size(), 2u);
  // The time comes from the running clock, so only its shape can be checked: regex_match needs the
  // whole string to be a date and time in whole seconds ending in Z.
  EXPECT_TRUE(std::regex_match(times[0].created_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << times[0].created_at;

  // A call signal is posted but not kept.
  const std::string signal =
      crypto::encode_call_envelope(
          crypto::CallSignal{crypto::CallSignal::Leave{kSessionConversation, ann_->user_id()}});
  auto posted = send(signal);
  ASSERT_TRUE(posted) << posted.error().text();
  // The signal takes number 3 on the node like any other post, while the history stays at two
  // rows. Gaps in the ids of the stored history are therefore normal.
  EXPECT_EQ(*posted, 3);
  EXPECT_EQ(history().size(), 2u);
}

TEST_F(Send, AFailingHistoryInsertIsOnlyLogged) {
  testing::RawDatabase database(profile_path("ann") / kStoreFileName);
  // The trigger is put into the same database file that the session has open, so the insert of the
  // history row fails while the MLS save and the post still go through.
  database.execute("CREATE TRIGGER full BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  testing::RecordedDiagnostics recorded;
  auto id = send("posted anyway");
  const std::string log = recorded.text();
  // By the time the row is inserted the node has accepted the message. An error here would suggest
  // to the caller that nothing was sent, and a retry would post it twice, so the id is returned
  // and the failure goes to the log.
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(*id, 1);
  EXPECT_NE(log.find("[history] не смог сохранить сообщение id=1: "), std::string::npos) << log;
  EXPECT_EQ(count_requests(node_, path()), 1u);
  database.execute("DROP TRIGGER full");
  EXPECT_TRUE(history().empty());
}

TEST_F(Send, AMissingGroupFailsBeforeAnythingIsSavedOrPosted) {
  // SetUp made a group for kSessionConversation only, so the lookup for this id finds nothing.
  const common::Uuid other = *common::Uuid::parse("cccccccc-0000-4000-8000-0000000000c2");
  const auto before = stored_mls();
  auto id = run(send_message(*ann_, other, "lost"));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().text(), message("crypto-mls-load-group-2", {{"hex_encode", common::to_hex(other.octets())}}));
  EXPECT_EQ(count_requests(node_, "/v1/conversations/" + other.to_string() + "/messages"), 0u);
  EXPECT_EQ(stored_mls(), before);
}

TEST_F(Send, ARefusedPostLeavesTheEncryptionSavedAndNoHistoryRow) {
  const auto before = stored_mls();
  node_.add_fault(path(), testnode::Fault::refuse(403, R"({"code":"not_member"})").only("POST"));
  auto refused = send("refused");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_http_status(refused.error(), 403));
  // The changed state is kept although the post failed. Encrypting moves the sender's ratchet
  // forward, and going back to the older state could use the same message key for two texts.
  EXPECT_NE(stored_mls(), before);
  EXPECT_TRUE(history().empty());

  // A 401 signs in again once and posts once more.
  node_.add_fault(path(), testnode::Fault::unauthorized().only("POST"));
  const auto challenges = count_requests(node_, "/v1/identity/challenge");
  auto id = send("after a re-login");
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(count_requests(node_, "/v1/identity/challenge"), challenges + 1);
  // Three posts in all: the one refused with 403, the one answered with 401, and the repeat after
  // the new sign-in. Only the last one leaves a history row.
  EXPECT_EQ(count_requests(node_, path()), 3u);
  EXPECT_EQ(history().size(), 1u);
}

TEST_F(Send, AnEndedSessionSendsNothing) {
  run(ann_->end());
  auto id = send("late");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().text(), message("core-session-ended-1"));
  EXPECT_EQ(count_requests(node_, path()), 0u);
}

TEST(UtcString, WritesTheCivilDateOfTheSystemClock) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  // A time before 1970 is held at the epoch: -86,400, a day earlier, still gives 1970-01-01. The
  // other rows cover the leap rules: 2000 has a 29 February, 1'709'251'199 is the last second of
  // that day in 2024, and 2100 has none, so its row is the first second of March.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {1'700'000'000, "2023-11-14T22:13:20Z"}, {0, "1970-01-01T00:00:00Z"},
      {-86'400, "1970-01-01T00:00:00Z"},       {951'782'400, "2000-02-29T00:00:00Z"},
      {1'709'251'199, "2024-02-29T23:59:59Z"}, {4'107'542'400, "2100-03-01T00:00:00Z"},
  };
  for (const auto& [at, text] : cases) EXPECT_EQ(utc_string(system_clock::time_point(seconds(at))), text) << at;
}

}  // namespace
}  // namespace tirna::core::session_tests
