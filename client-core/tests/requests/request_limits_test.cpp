// The own time limits of uploads and downloads, driven by the test node's delays with limits
// shrunk through the requests' limit arguments.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "requests_test_support.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/requests/history_transfer.hpp"
#include "tirna/core/requests/media.hpp"
#include "tirna/core/requests/messages.hpp"
#include "tirna/platform/http/failure.hpp"

namespace tirna::core::requests_tests {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using common::Bytes;

// Checks that uploads get time by their size, that downloads have one limit for the head and
// another for the whole, and that replies are cut off by size. Each live test sets a delayed or
// oversized reply on the test node, calls a request with short limits or the default ones, and
// tells the outcome by the failure kind or message. The delays are real time, so they are kept
// well apart from the limits they are measured against.
TEST(UploadLimit, DefaultsToTheUploadTimeout) {
  for (std::uint64_t bytes : {0ull, 31ull, 32ull, 1048576ull}) {
    EXPECT_EQ(UploadLimit{}.of(bytes), upload_timeout(bytes)) << bytes;
  }
  EXPECT_EQ(UploadLimit{}.of(31), 30000ms);
  EXPECT_EQ(UploadLimit{}.of(32), 30001ms);
  EXPECT_EQ(UploadLimit{}.of(1048576), 62768ms);
}

// Opens run and api_ to the upload functions below. Both are protected in NodeTest, and a test's
// own derived class can't reach protected members through a RequestLimits reference.
class RequestLimits : public NodeTest {
 public:
  template <class T>
  T await(platform::async::Task<T> task) {
    return run(std::move(task));
  }
  const NodeApi& api() const { return api_; }
};

// 31 bytes are allowed the base alone, 32 bytes one step more, which outlasts the node's delay.
constexpr UploadLimit kShortUpload{.base = 150ms, .per_32_bytes = 3000ms};
// Lies between the two limits in use: 150 ms for 31 bytes and 150 + 3000 = 3150 ms for 32 bytes.
constexpr auto kUploadDelay = 700ms;

using Upload = std::function<common::Result<void>(RequestLimits&, const Bytes&)>;

TEST_F(RequestLimits, AnUploadMayTakeOneStepLongerForEveryWhole32Bytes) {
  const std::string conv = "/v1/conversations/" + c;
  // Name, reply path and call for each kind of upload. The two posts return an id, which is
  // dropped so that all the calls share one result type.
  const std::vector<std::tuple<std::string, std::string, Upload>> uploads = {
      {"post_message", conv + "/messages",
       [](RequestLimits& t, const Bytes& bytes) -> common::Result<void> {
         auto id = t.await(post_message(t.api(), kToken, kConversation, bytes, {true, false}, kShortUpload));
         if (!id) return std::unexpected(id.error());
         return {};
       }},
      {"post_commit", conv + "/messages",
       [](RequestLimits& t, const Bytes& bytes) -> common::Result<void> {
         auto id = t.await(post_commit(t.api(), kToken, kConversation, bytes, 1, kShortUpload));
         if (!id) return std::unexpected(id.error());
         return {};
       }},
      {"put_user_avatar", "/v1/avatars/users",
       [](RequestLimits& t, const Bytes& bytes) {
         return t.await(put_user_avatar(t.api(), kToken, bytes, kShortUpload));
       }},
      {"put_history_transfer_blob", "/v1/history_transfers/" + o + "/blob",
       [](RequestLimits& t, const Bytes& bytes) {
         return t.await(put_history_transfer_blob(t.api(), kToken, kOther, bytes, kShortUpload));
       }},
  };
  for (const auto& [name, path, upload] : uploads) {
    SCOPED_TRACE(name);
    // The delay comes before the head, so the whole wait falls inside the upload's limit. The id
    // in the body serves the posts that have to read one.
    node_.set_reply(path, {.status = 200, .body = R"({"id":1})", .head_delay = kUploadDelay});
    // The limit goes by the raw bytes. In base64, 31 bytes become 44 characters, which would
    // already earn a further step and let this upload through.
    const auto short_one = upload(*this, Bytes(31, 7));
    ASSERT_FALSE(short_one);
    EXPECT_EQ(platform::http::failure_kind(short_one.error()), platform::http::FailureKind::timed_out);
    // A timeout must not look like a refusal by the node, as callers tell the two apart by the
    // HttpError.
    EXPECT_EQ(http_error_of(short_one.error()), nullptr);
    const auto long_one = upload(*this, Bytes(32, 7));
    EXPECT_TRUE(long_one) << long_one.error().text();
  }
}

TEST_F(RequestLimits, ADownloadWaitsForTheHeadOnlySoLongButForTheBodyUpToTheTotal) {
  const std::string path = "/v1/conversations/" + c + "/messages";
  const std::string reply = R"([{"id":1,"sender_user_id":")" + u + R"(","ciphertext":"AQ=="}])";

  // The head comes after 800 ms, past its 150 ms, though far within the total of 5 s.
  node_.set_reply(path, {.status = 200, .body = reply, .head_delay = 800ms});
  auto late_head = await(get_messages(api_, kToken, kConversation, 0, {.head = 150ms, .total = 5s}));
  ASSERT_FALSE(late_head);
  EXPECT_EQ(late_head.error().text(), message("core-send-download-1"));

  // The same delay moved behind the head: the head is in time, and the body has the rest of the 5
  // s.
  node_.set_reply(path, {.status = 200, .body = reply, .body_delay = 800ms});
  auto slow_body = await(get_messages(api_, kToken, kConversation, 0, {.head = 150ms, .total = 5s}));
  ASSERT_TRUE(slow_body) << slow_body.error().text();
  EXPECT_EQ(slow_body->size(), 1u);

  // The reply is still the one with the slow body. Now the head is in time but the body passes the
  // total of 300 ms, which is reported as a transport timeout and not with the message for a late
  // head.
  auto past_total = await(get_messages(api_, kToken, kConversation, 0, {.head = 2s, .total = 300ms}));
  ASSERT_FALSE(past_total);
  EXPECT_NE(past_total.error().text(), message("core-send-download-1"));
  EXPECT_EQ(platform::http::failure_kind(past_total.error()), platform::http::FailureKind::timed_out);

  const std::string blob = "/v1/history_transfers/" + o + "/blob";
  // The transfer blob goes by the same separate head limit as the message list.
  node_.set_reply(blob, {.status = 200, .body = "sealed", .head_delay = 800ms});
  auto late_blob = await(get_history_transfer_blob(api_, kToken, kOther, kDevice, {.head = 150ms, .total = 5s}));
  ASSERT_FALSE(late_blob);
  EXPECT_EQ(late_blob.error().text(), message("core-send-download-1"));
}

// A node announcing a 64 GiB reply gets it read only up to the request's byte limit: the request
// fails as past its limit and returns nothing of it.
TEST_F(RequestLimits, AHugeReplyIsReadOnlyUpToTheRequestsByteLimit) {
  const std::string messages = "/v1/conversations/" + c + "/messages";
  const std::string members = "/v1/conversations/" + c + "/members";
  // 64 shifted by 30 bits is 64 GiB. It is merely announced: the set body is a short, unclosed
  // start of a list, so a result built from that part would be wrong.
  const std::uint64_t huge = std::uint64_t{64} << 30;
  node_.set_reply(messages, {.body = R"([{"id":1,"sender_user_id":")" + u + R"(","ciphertext":"AQ=="})",
                             .announced_length = huge});
  node_.set_reply(members, {.body = R"([{"user_id":")" + u + R"(","username":"bob")", .announced_length = huge});
  const auto list = await(get_messages(api_, kToken, kConversation, 0));
  ASSERT_FALSE(list);
  // The failure kind sets this apart from a timeout or a parse error, either of which would also
  // leave no result.
  EXPECT_EQ(platform::http::failure_kind(list.error()), platform::http::FailureKind::body_limit) << list.error().text();
  const auto roster = await(get_conversation_members(api_, kToken, kConversation));
  ASSERT_FALSE(roster);
  EXPECT_EQ(platform::http::failure_kind(roster.error()), platform::http::FailureKind::body_limit)
      << roster.error().text();
}

// A message list may be as long as a full page of the largest ciphertexts; other replies are held
// to the general limit.
TEST_F(RequestLimits, AMessageListMayBeLongerThanOtherReplies) {
  // Four base64 characters stand for 3 bytes, so this text decodes to no more than
  // kCiphertextLimit and needs no padding, its length being a multiple of 4.
  const std::string big_ciphertext((kCiphertextLimit / 3) * 4, 'A');
  std::string list = "[";
  std::size_t count = 0;
  // Grows the list until it is at least 1 MiB past the general limit. Entries are numbered from 1,
  // and count ends as the number of entries expected back.
  while (list.size() < kReplyLimit + (1 << 20)) {
    if (count > 0) list += ",";
    list += R"({"id":)" + std::to_string(++count) + R"(,"sender_user_id":")" + u + R"(","ciphertext":")" +
            big_ciphertext + R"("})";
  }
  list += "]";
  // Guards the setup: if the limits are changed so that the list no longer fits between them, the
  // test stops here instead of failing for a misleading reason.
  ASSERT_LT(list.size(), kMessageListLimit);
  node_.set_reply("/v1/conversations/" + c + "/messages", {.body = list});
  const auto fetched = await(get_messages(api_, kToken, kConversation, 0));
  ASSERT_TRUE(fetched) << fetched.error().text();
  EXPECT_EQ(fetched->size(), count);

  // The same text is now sent as a member list. Its entries aren't members, but the size must stop
  // it first, which the failure kind confirms.
  node_.set_reply("/v1/conversations/" + c + "/members", {.body = list});
  const auto roster = await(get_conversation_members(api_, kToken, kConversation));
  ASSERT_FALSE(roster);
  EXPECT_EQ(platform::http::failure_kind(roster.error()), platform::http::FailureKind::body_limit);
}

}  // namespace
}  // namespace tirna::core::requests_tests
