// The authenticated call against the test node: exact request counts around a 401, the single
// re-login shared by concurrent calls, and the re-logins that must not happen or must fail.

#include "tirna/core/session/authed_call.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tirna/core/net/base64.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/net/raw_request.hpp"
#include "tirna/core/requests/people.hpp"
#include "tirna/platform/async/time.hpp"
#include "session_test_support.hpp"

namespace tirna::core::session_tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::async::Task;
using testing::message;

// kUserId is the account the fixture's session belongs to and the one an accepted login names.
// kStranger appears only in a login reply for another account, which must be refused.
const common::Uuid kUserId = *common::Uuid::parse("bbbbbbbb-0000-4000-8000-00000000000b");
const common::Uuid kStranger = *common::Uuid::parse("dddddddd-0000-4000-8000-00000000000d");
const common::Uuid kChallenge = *common::Uuid::parse("cccccccc-0000-4000-8000-00000000000c");
constexpr std::string_view kNonce = "nonce-1";

// The fixed seed yields the same key pair on each call, so a test can recompute the signature the
// session is expected to send.
crypto::Identity test_identity() {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(0x42);
  return crypto::Identity::from_seed(seed);
}

// The token here is "t1" while the fixture starts with "t0", so a bearer header shows whether a
// request went out before or after the re-login.
std::string login_reply(const common::Uuid& user_id) {
  return R"({"token":"t1","user_id":")" + user_id.to_string() + R"("})";
}

class AuthedCall : public testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    answer_sign_in();
  }

  // The node's answers to the challenge and the login, for the session's own account.
  void answer_sign_in() {
    // Without .times a canned reply stays in force until the path is given another one. Calling
    // this again therefore undoes whatever a test put on either path.
    node_.set_reply("/v1/identity/challenge", {.body = R"({"challenge_id":")" + kChallenge.to_string() +
                                                       R"(","nonce":")" + to_b64(common::as_bytes(kNonce)) + R"("})"});
    node_.set_reply("/v1/identity/login", {.body = login_reply(kUserId)});
  }

  // Counts requests by path alone: "/v1/info?x=1" is cut at index 8 to "/v1/info", and a target
  // without '?' is compared whole because find gives npos. The node's record grows for the whole
  // test, so loops must compare against an earlier count.
  std::size_t count(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& seen : node_.requests()) n += seen.target.substr(0, seen.target.find('?')) == path ? 1 : 0;
    return n;
  }
  // Unlike count, this compares the whole target, query included. A request without the header is
  // listed as "none", so it shows up in the comparison instead of vanishing from it.
  std::vector<std::string> bearers(std::string_view path) const {
    std::vector<std::string> out;
    for (const auto& seen : node_.requests()) {
      if (seen.target == path) out.push_back(seen.header("Authorization").value_or("none"));
    }
    return out;
  }
  common::Result<json> get_info() { return run(admin_request(session_, "GET", "/info", std::nullopt)); }
  std::string token() { return run(session_.current_token()); }

  // Must stay declared before session_, which is bound to *owned_ during construction; members are
  // initialised in declaration order.
  std::shared_ptr<Session> owned_ =
      make_session("ann", {.username = "ann", .user_id = kUserId, .identity = test_identity(), .token = "t0"});
  Session& session_ = *owned_;
};

TEST_F(AuthedCall, ACallThatSucceedsSendsOneRequest) {
  auto info = get_info();
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_TRUE(info->is_object());
  EXPECT_EQ(node_.requests().size(), 1u);
  EXPECT_EQ(bearers("/v1/info"), std::vector<std::string>{"Bearer t0"});
}

TEST_F(AuthedCall, A401GivesOneChallengeOneLoginAndOneRepeatWithTheNewToken) {
  // Only the first request is refused; the repeat gets the node's usual answer, a JSON object.
  node_.set_reply("/v1/info", {.status = 401, .body = R"({"code":"token_expired"})", .times = 1});
  auto info = get_info();
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_TRUE(info->is_object());

  const auto seen = node_.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].target, "/v1/info");
  EXPECT_EQ(seen[1].target, "/v1/identity/challenge");
  EXPECT_EQ(seen[2].target, "/v1/identity/login");
  EXPECT_EQ(seen[3].target, "/v1/info");
  EXPECT_EQ(bearers("/v1/info"), (std::vector<std::string>{"Bearer t0", "Bearer t1"}));
  EXPECT_FALSE(seen[1].header("Authorization"));
  EXPECT_FALSE(seen[2].header("Authorization"));
  EXPECT_EQ(seen[1].body, R"({"username":"ann"})");
  // The signature is over exactly the decoded nonce bytes.
  const auto signature = crypto::identity::sign(test_identity(), common::as_bytes(kNonce));
  // The body is compared as text, so field order matters as well as the values.
  EXPECT_EQ(seen[2].body,
            R"({"challenge_id":")" + kChallenge.to_string() + R"(","signature":")" + to_b64(signature) + R"("})");
  EXPECT_EQ(token(), "t1");
}

TEST_F(AuthedCall, A401OnTheRepeatIsReturnedWithoutASecondRelogin) {
  // With no .times the repeat is refused too: two requests to /v1/info, but still one challenge
  // and one login.
  node_.set_reply("/v1/info", {.status = 401, .body = ""});
  auto info = get_info();
  ASSERT_FALSE(info);
  EXPECT_TRUE(is_http_status(info.error(), 401));
  EXPECT_EQ(count("/v1/info"), 2u);
  EXPECT_EQ(count("/v1/identity/challenge"), 1u);
  EXPECT_EQ(count("/v1/identity/login"), 1u);
}

TEST_F(AuthedCall, A401BeneathACatalogueMessageStillSignsInAgain) {
  // These codes can give an error a text of its own, but the 401 status must still decide that the
  // call signs in again.
  for (const char* body : {R"({"code":"account_disabled"})", R"({"code":"slow_mode"})", R"({"code":"not_owner"})"}) {
    SCOPED_TRACE(body);
    node_.set_reply("/v1/info", {.status = 401, .body = body, .times = 1});
    const auto before = count("/v1/identity/challenge");
    auto info = get_info();
    EXPECT_TRUE(info) << info.error().text();
    EXPECT_EQ(count("/v1/identity/challenge"), before + 1);
    // Renewed, so the next 401 is met with a new re-login.
    runtime_.block_on(session_.replace_token("t0"));
  }
}

TEST_F(AuthedCall, OtherFailuresAreReturnedAtOnceWithoutAChallenge) {
  for (int status : {400, 403, 404, 409, 429, 500}) {
    node_.set_reply("/v1/info", {.status = status, .body = "{}", .times = 1});
    auto info = get_info();
    ASSERT_FALSE(info) << status;
    EXPECT_TRUE(is_http_status(info.error(), static_cast<std::uint16_t>(status)));
  }
  // A reply that cannot be parsed as HTTP has no status, so the error holds no HttpError and must
  // not be taken for a 401.
  node_.set_reply("/v1/info", {.raw = "not HTTP at all\r\n\r\n", .times = 1});
  auto broken = get_info();
  ASSERT_FALSE(broken);
  EXPECT_EQ(http_error_of(broken.error()), nullptr);
  EXPECT_FALSE(run(admin_request(session_, "GE T", "/info", std::nullopt)));
  // Six statuses and the broken reply make 7. The method with a space in it fails before anything
  // reaches the node, so it adds none.
  EXPECT_EQ(count("/v1/info"), 7u);
  EXPECT_EQ(count("/v1/identity/challenge"), 0u);
}

TEST_F(AuthedCall, AFailedReloginIsReturnedInPlaceOfThe401AndKeepsTheToken) {
  // logins is the number of login requests the row adds: 0 when the challenge step already fails,
  // 1 when the login itself is refused.
  struct Case {
    std::string path;
    testnode::Reply reply;
    std::string failure;  // the start of the caller's error
    std::size_t logins;
  };
  // The second row's nonce lacks the "=" padding that the third row has, and the third lacks
  // challenge_id. In the last row the login succeeds as HTTP but names another user, so the
  // session must reject it.
  const std::vector<Case> cases = {
      {"/v1/identity/challenge", {.status = 500, .body = "down"}, HttpError(500, "down").display(), 0},
      {"/v1/identity/challenge",
       {.body = R"({"challenge_id":")" + kChallenge.to_string() + R"(","nonce":"bm9uY2U"})"},
       "not base64: ",
       0},
      {"/v1/identity/challenge", {.body = R"({"nonce":"bm9uY2U="})"}, "the reply of ", 0},
      {"/v1/identity/login",
       {.status = 403, .body = R"({"code":"account_disabled"})"},
       message("core-check-status-13"),
       1},
      {"/v1/identity/login", {.body = login_reply(kStranger)}, message("core-relogin-1"), 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.failure);
    node_.set_reply(row.path, row.reply);
    node_.set_reply("/v1/info", {.status = 401, .body = "", .times = 1});
    const auto infos = count("/v1/info");
    const auto logins = count("/v1/identity/login");
    auto info = get_info();
    ASSERT_FALSE(info);
    EXPECT_TRUE(info.error().text().starts_with(row.failure)) << info.error().text();
    EXPECT_FALSE(is_http_status(info.error(), 401));
    // A failed re-login must not lead to a repeat, so /v1/info grows by the first attempt alone.
    EXPECT_EQ(count("/v1/info"), infos + 1);
    EXPECT_EQ(count("/v1/identity/login"), logins + row.logins);
    EXPECT_EQ(token(), "t0");
    // The row's reply has no .times and would otherwise spoil the next row.
    answer_sign_in();
  }
}

// The first attempt reads the token, then another task renews it before the 401 comes back.
Task<common::Result<json>> renewed_meanwhile(Session& session, int attempt) {
  // The token is copied before the renewal below, so the first attempt still sends "t0" although
  // the session holds "t9" by then.
  const std::string token = co_await session.current_token();
  if (attempt == 1) {
    // The lock is released at the end of this block, before the request is sent, so authed_call
    // can take it once the 401 arrives.
    auto held = co_await session.relogin_lock().lock();
    co_await session.replace_token("t9");
  }
  co_return co_await raw_request(session.api(), token, "GET", "/info", std::nullopt);
}

TEST_F(AuthedCall, ATokenRenewedMeanwhileIsUsedWithoutAChallenge) {
  node_.set_reply("/v1/info", {.status = 401, .body = "", .times = 1});
  // The factory is called once per attempt and its own counter tells them apart: 1 renews the
  // token and meets the 401, 2 reads "t9" and succeeds.
  auto info =
      run(authed_call(session_, [this, attempt = 0]() mutable { return renewed_meanwhile(session_, ++attempt); }));
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(count("/v1/identity/challenge"), 0u);
  EXPECT_EQ(bearers("/v1/info"), (std::vector<std::string>{"Bearer t0", "Bearer t9"}));
}

// Both the number of calls started and the number the first attempts wait for. Starting fewer
// would leave them waiting forever.
constexpr int kConcurrent = 10;

// The first attempt waits until every call has made its own, so all of them meet the 401 with
// the old token; the repeat asks a path that answers.
Task<common::Result<json>> all_refused_at_once(Session& session, std::atomic<int>& first_attempts, int attempt) {
  if (attempt == 1) {
    // Counted before waiting, so the tenth call finds 10 and releases them all.
    ++first_attempts;
    while (first_attempts.load() < kConcurrent) co_await platform::async::sleep(1ms);
    co_return co_await admin_attempt(session.api(), session, "GET", "/probe", std::nullopt);
  }
  co_return co_await admin_attempt(session.api(), session, "GET", "/info", std::nullopt);
}

TEST_F(AuthedCall, ConcurrentCallsThatAllGet401ShareOneChallengeAndOneLogin) {
  node_.set_reply("/v1/probe", {.status = 401, .body = ""});
  // The delay keeps the re-login open while the other calls receive their own 401, so they have to
  // share it.
  node_.set_reply(
      "/v1/identity/challenge",
      {.body = R"({"challenge_id":")" + kChallenge.to_string() + R"(","nonce":"AQ=="})", .head_delay = 100ms});
  std::atomic<int> first_attempts{0};
  std::vector<std::future<common::Result<json>>> calls;
  for (int i = 0; i < kConcurrent; ++i) {
    auto factory = [this, &first_attempts, attempt = 0]() mutable {
      return all_refused_at_once(session_, first_attempts, ++attempt);
    };
    // Each call has its own strand, so nothing orders one against another; hence the atomic
    // counter they share.
    calls.push_back(boost::asio::co_spawn(boost::asio::make_strand(runtime_.executor()),
                                          authed_call(session_, std::move(factory)), boost::asio::use_future));
  }
  // EXPECT, not ASSERT: leaving early would destroy first_attempts while other calls may still be
  // using it.
  for (auto& call : calls) {
    auto result = call.get();
    EXPECT_TRUE(result) << result.error().text();
  }
  EXPECT_EQ(count("/v1/probe"), static_cast<std::size_t>(kConcurrent));
  EXPECT_EQ(count("/v1/identity/challenge"), 1u);
  EXPECT_EQ(count("/v1/identity/login"), 1u);
  // First attempts went to /v1/probe, so this path shows only the ten repeats, each with the
  // renewed token.
  EXPECT_EQ(bearers("/v1/info"), std::vector<std::string>(kConcurrent, "Bearer t1"));
}

TEST_F(AuthedCall, ARequestFunctionRepeatedAfterA401CarriesTheNewToken) {
  const std::string path = "/v1/conversations/cccccccc-0000-4000-8000-00000000000c/typing";
  node_.set_reply(path, {.status = 401, .body = "", .times = 1});
  // The same id as the one written out in path; the two must match for the canned 401 to be hit.
  const common::Uuid conversation = kChallenge;
  // The token comes in as an argument on each attempt. A lambda that captured it instead would
  // repeat with the refused one.
  run(authed_request(
      session_, [&](const NodeApi& api, std::string_view token) { return post_typing(api, token, conversation); }));
  EXPECT_EQ(bearers(path), (std::vector<std::string>{"Bearer t0", "Bearer t1"}));
}

TEST_F(AuthedCall, TheAdministratorsCallSendsAnyMethodAndReadsABlankReplyAsNull) {
  // Neither an empty body nor one of whitespace is valid JSON, so both must be turned into null
  // rather than a parse error.
  for (const char* blank : {"", " \n\t"}) {
    node_.set_reply("/v1/admin/settings", {.body = blank});
    auto value = run(admin_request(session_, "PATCH", "/admin/settings", json{{"open", false}}));
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_TRUE(value->is_null());
  }
  const auto seen = node_.last_request("/v1/admin/settings");
  EXPECT_EQ(seen->method, "PATCH");
  EXPECT_EQ(seen->body, R"({"open":false})");
  EXPECT_EQ(seen->header("Authorization"), "Bearer t0");
}

}  // namespace
}  // namespace tirna::core::session_tests
