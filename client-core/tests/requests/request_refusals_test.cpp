// What the request functions make of the node's refusals, of statuses that mean "none", of
// replies that do not fit their record, and of requests that must not be sent at all.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "requests_test_support.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/accepted.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/requests/channels.hpp"
#include "tirna/core/requests/conversation_state.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/requests/group_state.hpp"
#include "tirna/core/requests/history_transfer.hpp"
#include "tirna/core/requests/media.hpp"
#include "tirna/core/requests/messages.hpp"
#include "tirna/core/requests/moderation.hpp"
#include "tirna/core/requests/people.hpp"
#include "tirna/core/requests/server_roles.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/requests/sign_in.hpp"

namespace tirna::core::requests_tests {
namespace {

using namespace testing;
using common::Bytes;

// Sets a canned reply for a path with answer(), runs one request through failure() or await(), and
// compares the error's text, the HttpError it carries or the empty optional with what a caller
// relies on. Tests over many requests keep rows of path, reply and a lambda; the loop hands the
// fixture to the lambda, which reaches the node through api(). Within a step the order matters:
// the reply has to stand before the request runs. The last test sets no reply, since its requests
// must fail before anything goes out.
class RequestRefusals : public NodeTest {
 public:
  // Keeps just the error of a request, so requests with different result types fit one Failing
  // signature. A request that succeeds gives nullopt, which the ASSERT_TRUE on it reports as a
  // test failure. Writing *failure(...) without such a check is only for replies that must make
  // the request fail.
  template <class T>
  std::optional<common::Error> failure(platform::async::Task<common::Result<T>> task) {
    auto result = run(std::move(task));
    if (result) return std::nullopt;
    return result.error();
  }
  // Returns the whole result, for tests that look at the value or at an empty optional; failure()
  // would drop both.
  template <class T>
  T await(platform::async::Task<T> task) {
    return run(std::move(task));
  }
  // The lambdas in the tables take the fixture as a parameter, so they go through this accessor,
  // while the test bodies use api_ directly.
  const NodeApi& api() const { return api_; }
  testnode::TestNode& node() { return node_; }
  // The path is given without its query, and the method plays no part: the reply set for a
  // conversation's "/messages" answers the GET of get_messages with its "?since=" as well as the
  // POST of post_message.
  void answer(const std::string& path, int status, std::string body) {
    node_.set_reply(path, {.status = status, .body = std::move(body)});
  }
};

using Failing = std::function<std::optional<common::Error>(RequestRefusals&)>;

// One refusal: the reply to store (path, status, body), the request that runs into it, and the
// error that must come out.
struct Refusal {
  std::string name;
  std::string path;
  int status;
  std::string body;
  Failing call;
  std::string text;                    // the error's text
  // Most rows expect the reply's own status here, because the readable message wraps the refusal.
  // The "no key packages" row expects none: its message replaces the refusal instead of carrying
  // it.
  std::optional<std::uint16_t> holds;  // the status of the HttpError it carries, none: carries none
};

// A successful result that holds nothing.
template <class T>
bool is_none(const common::Result<std::optional<T>>& result) {
  // Two levels are checked: the request succeeded, and its optional is empty. An error gives
  // false, so a failed request can't pass for "none".
  return result && !result->has_value();
}

// The text expected where a refusal has no message of its own. It is built by HttpError itself, so
// the rows follow its wording rather than repeating it.
std::string refused(std::uint16_t status, const std::string& body) { return HttpError(status, body).display(); }

// Rows with a code the client knows expect a localised message; the others expect the plain
// display of status and body. The same status can go either way: 409 with "owner_cannot_leave" has
// a message, 409 with "stale_epoch" has none.
TEST_F(RequestRefusals, RefusalsBecomeTheStatusChecksMessagesWithTheRefusalInside) {
  const std::string conv = "/v1/conversations/" + c;
  const std::string server = "/v1/servers/" + s;
  // "role refused" holds its word under "error" instead of "code" and gets the plain text. The two
  // claim_all rows share path and status 409 and differ in the code alone, so they show that only
  // "no_key_packages" turns into the hint.
  const std::vector<Refusal> cases = {
      {"conversation invite", "/v1/conversations/invites/" + o + "/request", 400, R"({"code":"invite_invalid"})",
       [](RequestRefusals& t) { return t.failure(post_conversation_invite_request(t.api(), kToken, kOther)); },
       message("core-check-status-6"), 400},
      {"slow mode", conv + "/messages", 429, R"({"code":"slow_mode","retry_after":7})",
       [](RequestRefusals& t) {
         // The wait from "retry_after" must reach the message: 7 in the reply gives "7" in the
         // text.
         return t.failure(post_message(t.api(), kToken, kConversation, Bytes{1}, {true, false}));
       },
       message("core-check-status-2", {{"unwrap_or", "7"}}), 429},
      {"slow mode without a wait", conv + "/messages", 429, R"({"code":"slow_mode"})",
       [](RequestRefusals& t) {
         // Without "retry_after" the message falls back to a wait of 1 and the request still
         // reports slow mode.
         return t.failure(post_message(t.api(), kToken, kConversation, Bytes{1}, {true, false}));
       },
       message("core-check-status-2", {{"unwrap_or", "1"}}), 429},
      {"stale epoch", conv + "/messages", 409, R"({"code":"stale_epoch"})",
       [](RequestRefusals& t) { return t.failure(post_commit(t.api(), kToken, kConversation, Bytes{1}, 4)); },
       refused(409, R"({"code":"stale_epoch"})"), 409},
      {"too many servers", "/v1/servers", 403, R"({"code":"too_many_servers"})",
       [](RequestRefusals& t) { return t.failure(post_server(t.api(), kToken, kServer, "S", kOther, std::nullopt)); },
       message("core-check-status-12"), 403},
      {"owner cannot leave", server + "/leave", 409, R"({"code":"owner_cannot_leave"})",
       [](RequestRefusals& t) { return t.failure(post_server_leave(t.api(), kToken, kServer)); },
       message("core-check-status-10"), 409},
      {"not owner", server + "/owner", 403, R"({"code":"not_owner"})",
       [](RequestRefusals& t) { return t.failure(put_server_owner(t.api(), kToken, kServer, kUser)); },
       message("core-check-status-11"), 403},
      {"server invite", "/v1/servers/invites/" + o + "/request", 410, R"({"code":"invite_invalid"})",
       [](RequestRefusals& t) { return t.failure(post_server_invite_request(t.api(), kToken, kOther)); },
       message("core-check-status-6"), 410},
      {"role refused", server + "/roles", 403, R"({"error":"forbidden"})",
       [](RequestRefusals& t) { return t.failure(post_server_role(t.api(), kToken, kServer, "R", 1, 1)); },
       refused(403, R"({"error":"forbidden"})"), 403},
      {"unknown device", "/v1/devices/" + d, 404, "",
       [](RequestRefusals& t) { return t.failure(delete_device(t.api(), kToken, kDevice)); }, refused(404, ""), 404},
      {"messages of an unknown conversation", conv + "/messages", 404, "gone",
       [](RequestRefusals& t) { return t.failure(get_messages(t.api(), kToken, kConversation, 0)); },
       refused(404, "gone"), 404},
      {"channels of an unknown server", server + "/channels", 404, "",
       [](RequestRefusals& t) { return t.failure(get_server_channels(t.api(), kToken, kServer)); }, refused(404, ""),
       404},
      {"members of an unknown conversation", conv + "/members", 404, "",
       [](RequestRefusals& t) { return t.failure(get_conversation_members(t.api(), kToken, kConversation)); },
       refused(404, ""), 404},
      {"expired transfer", "/v1/history_transfers/" + o + "/blob", 410, "expired",
       [](RequestRefusals& t) { return t.failure(get_history_transfer_blob(t.api(), kToken, kOther, kDevice)); },
       refused(410, "expired"), 410},
      {"avatar failure", "/v1/avatars/users/" + u, 500, "",
       [](RequestRefusals& t) { return t.failure(get_avatar(t.api(), kToken, AvatarOwner::user, kUser)); },
       refused(500, ""), 500},
      {"no key packages", "/v1/key_packages/claim_all", 409, R"({"code":"no_key_packages"})",
       [](RequestRefusals& t) { return t.failure(post_key_packages_claim_all(t.api(), kToken, "bob")); },
       message("core-no-key-packages-hint-1", {{"username", "bob"}}), std::nullopt},
      {"claim refused otherwise", "/v1/key_packages/claim_all", 409, R"({"code":"busy"})",
       [](RequestRefusals& t) { return t.failure(post_key_packages_claim_all(t.api(), kToken, "bob")); },
       refused(409, R"({"code":"busy"})"), 409},
  };
  // Several rows share a path, such as a conversation's "/messages", so each row stores its own
  // reply right before its call.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    answer(row.path, row.status, row.body);
    const auto error = row.call(*this);
    // Cleared before the checks, because a failing ASSERT_TRUE leaves the test at once and would
    // skip a later cleanup.
    node_.clear_reply(row.path);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), row.text);
    // http_error_of gives a null pointer when the error carries no HttpError. Mapping that to
    // nullopt lets one comparison cover both kinds of row.
    const HttpError* refusal = http_error_of(*error);
    EXPECT_EQ(refusal ? std::optional<std::uint16_t>(refusal->status()) : std::nullopt, row.holds);
  }
  // The loop cleared this path, so the reply is stored again. The table looked at text and status
  // only; a caller that has to tell a stale epoch from another 409 uses is_stale_epoch, which is
  // checked here.
  answer(conv + "/messages", 409, R"({"code":"stale_epoch"})");
  EXPECT_TRUE(is_stale_epoch(*failure(post_commit(api_, kToken, kConversation, Bytes{1}, 4))));
}

// The same answers would be errors if the general status check saw them first; here they have to
// come back as a success without a value.
TEST_F(RequestRefusals, StatusesThatMeanNoneAreTakenBeforeTheStatusCheck) {
  // The body must not matter: it is empty, a code that has a message of its own in the table
  // above, or no JSON at all.
  for (const char* body : {"", R"({"code":"not_owner"})", "<html>"}) {
    SCOPED_TRACE(body);
    answer("/v1/avatars/users/" + u, 404, body);
    // Only the 404 is "none" for an avatar; the 500 in the refusal table stays an error.
    EXPECT_TRUE(is_none(await(get_avatar(api_, kToken, AvatarOwner::user, kUser))));
    answer("/v1/emojis/" + o, 404, body);
    EXPECT_TRUE(is_none(await(get_emoji_image(api_, kToken, kOther))));
    answer("/v1/identity/pubkey", 404, body);
    EXPECT_TRUE(is_none(await(get_identity_pubkey(api_, "ann"))));
    answer("/v1/voice/turn_config", 404, body);
    EXPECT_TRUE(is_none(await(get_turn_config(api_, kToken))));
    answer("/v1/conversations/" + c + "/group_info", 404, body);
    EXPECT_TRUE(is_none(await(get_group_info(api_, kToken, kConversation))));
    answer("/v1/voice_unencrypted_conversations", 404, body);
    EXPECT_TRUE(is_none(await(get_voice_unencrypted_conversations(api_, kToken))));
    answer("/v1/history_transfers/" + o + "/blob", 202, body);
    // For the blob the status that means "none" is 202, not 404, and the 410 in the refusal table
    // stays an error.
    EXPECT_TRUE(is_none(await(get_history_transfer_blob(api_, kToken, kOther, kDevice))));
  }
  // 404 is none only where it means "no such thing"; elsewhere a 202 is an ordinary success.
  answer("/v1/voice_unencrypted_conversations", 200, R"({"conversation_ids":[]})");
  // A 200 with an empty list is a value, so both the result and the optional must hold something.
  // This keeps "no conversations" apart from the "none" of a 404.
  const auto listed = await(get_voice_unencrypted_conversations(api_, kToken));
  ASSERT_TRUE(listed && *listed);
  EXPECT_TRUE((*listed)->empty());
  answer("/v1/history_transfers/" + o + "/blob", 200, "");
  // Zero bytes with a 200 are a blob that is there and empty, unlike the 202 above.
  const auto empty = await(get_history_transfer_blob(api_, kToken, kOther, kDevice));
  ASSERT_TRUE(empty && *empty);
  EXPECT_TRUE((*empty)->empty());
  answer("/v1/servers", 202, "[]");
  EXPECT_TRUE(await(get_servers(api_, kToken))->empty());
}

// A success status with an unreadable body must end as an error, never as an empty list or a
// record with made-up fields.
TEST_F(RequestRefusals, ARepliedRecordThatDoesNotFitIsADecodingErrorNamingTheUrl) {
  // The base already holds the "/v1" part: base + "/servers" is the request answered at
  // "/v1/servers".
  const std::string url = api_.base + "/servers";
  // The bodies go from nothing at all, through the wrong JSON type, to a list whose one element
  // lacks fields a server record needs.
  for (const char* body : {"", "null", "{}", R"([{"id":"x"}])"}) {
    answer("/v1/servers", 200, body);
    const auto error = failure(get_servers(api_, kToken));
    ASSERT_TRUE(error) << body;
    EXPECT_TRUE(error->text().starts_with("the reply of " + url + " could not be read: ")) << error->text();
    // The node did not refuse, so the error must not look like a refusal to code that asks for the
    // HttpError.
    EXPECT_EQ(http_error_of(*error), nullptr);
  }
  answer("/v1/blocks", 200, "");
  EXPECT_TRUE(failure(get_blocks(api_, kToken)));
  answer("/v1/devices", 200, R"({"id":"x"})");
  EXPECT_TRUE(failure(get_devices(api_, kToken)));
  answer("/v1/conversations/" + c + "/typing", 200, "");
  EXPECT_TRUE(failure(get_typing(api_, kToken, kConversation)));
  // Null is an error for another member's role, whereas get_conversation_my_role in the request
  // table reads null as "none".
  answer("/v1/conversations/" + c + "/members/" + u + "/role", 200, R"({"role":null})");
  EXPECT_TRUE(failure(get_conversation_member_role(api_, kToken, kConversation, kUser)));
  // A join_path that is a full URL with its own host is rejected; the request table shows the
  // accepted form, "/sfu/join".
  answer("/v1/conversations/" + c + "/media_token", 200, R"({"token":"m","join_path":"https://evil.example/x"})");
  EXPECT_TRUE(failure(post_media_token(api_, kToken, kConversation)));
}

TEST_F(RequestRefusals, AReportIdIsOnlyASigned64BitJsonInteger) {
  // The largest signed 64-bit value must come back exactly. A detour through double would round
  // 9223372036854775807 up to 9223372036854775808.
  answer("/v1/reports", 200, R"({"id":9223372036854775807})");
  EXPECT_EQ(await(report(api_, kToken, kConversation, 1, "t", std::nullopt)), INT64_MAX);
  // The smallest value is valid too, and a field the client doesn't know is ignored.
  answer("/v1/reports", 200, R"({"id":-9223372036854775808,"other":"x"})");
  EXPECT_EQ(await(report(api_, kToken, kConversation, 1, "t", std::nullopt)), INT64_MIN);

  // Includes the first value beyond either end of the range, numbers that are whole but written as
  // floating point (42.0 and 5e0), and a key that differs only in case.
  for (const char* body : {R"({"id":"42"})", R"({"id":42.0})", R"({"id":5e0})", R"({"id":9223372036854775808})",
                           R"({"id":-9223372036854775809})", R"({"id":null})", R"({"id":true})", R"({"id":[42]})",
                           R"({})", R"([42])", R"({"ID":42})"}) {
    SCOPED_TRACE(body);
    answer("/v1/reports", 200, body);
    const auto error = failure(report(api_, kToken, kConversation, 1, "t", std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), message("core-report-1"));
    // The status was 200, so the node took the report even though its id can't be read. Callers
    // need this to tell such a reply from a refusal.
    EXPECT_TRUE(is_accepted_without_id(*error));
    EXPECT_EQ(http_error_of(*error), nullptr);
  }
  // An empty reply is unreadable rather than a reply without an id, but the node accepted it too.
  answer("/v1/reports", 201, "");
  const auto unreadable = failure(report(api_, kToken, kConversation, 1, "t", std::nullopt));
  ASSERT_TRUE(unreadable);
  EXPECT_NE(unreadable->text(), message("core-report-1"));
  EXPECT_TRUE(is_accepted_without_id(*unreadable));
  // A refusal is not an accepted request.
  answer("/v1/reports", 400, R"({"id":42})");
  // The body holds a perfectly good id, 42, but the 400 decides: the request was refused.
  EXPECT_FALSE(is_accepted_without_id(*failure(report(api_, kToken, kConversation, 1, "t", std::nullopt))));
}

// Extends the report rule to the other requests that create something and return its id: a success
// status with an unusable id has its own kind of error.
TEST_F(RequestRefusals, ACreationWhoseReplyLacksTheIdSaysTheNodeAcceptedIt) {
  const std::string conv = "/v1/conversations/" + c;
  // Path, unusable body and request. The bodies cover a missing id, a text that is no UUID, null,
  // an empty reply, a fraction, and a number where a UUID is due.
  const std::vector<std::tuple<std::string, std::string, Failing>> cases = {
      {conv + "/invites", "{}",
       [](RequestRefusals& t) {
         return t.failure(post_conversation_invite(t.api(), kToken, kConversation, std::nullopt, std::nullopt));
       }},
      {"/v1/servers/" + s + "/invites", R"({"invite_id":"not-a-uuid"})",
       [](RequestRefusals& t) {
         return t.failure(post_server_invite(t.api(), kToken, kServer, std::nullopt, std::nullopt));
       }},
      {"/v1/servers/" + s + "/roles", R"({"roleId":null})",
       [](RequestRefusals& t) { return t.failure(post_server_role(t.api(), kToken, kServer, "R", 1, 1)); }},
      {conv + "/messages", "",
       [](RequestRefusals& t) {
         return t.failure(post_message(t.api(), kToken, kConversation, Bytes{1}, {true, false}));
       }},
      {conv + "/messages", R"({"id":1.5})",
       [](RequestRefusals& t) { return t.failure(post_commit(t.api(), kToken, kConversation, Bytes{1}, 1)); }},
      {"/v1/history_transfers", R"({"id":5})",
       [](RequestRefusals& t) {
         return t.failure(post_history_transfer(t.api(), kToken, kDevice, Bytes{1}, Bytes{2}));
       }},
  };
  for (const auto& [path, body, call] : cases) {
    // The body is part of the trace because a conversation's "/messages" stands in two rows.
    SCOPED_TRACE(path + " " + body);
    // A 201 counts as accepted just as the 200 used for reports does.
    answer(path, 201, body);
    const auto error = call(*this);
    ASSERT_TRUE(error);
    EXPECT_TRUE(is_accepted_without_id(*error));
    EXPECT_TRUE(error->text().starts_with("the node accepted the request")) << error->text();
    EXPECT_EQ(http_error_of(*error), nullptr);
    // The same body with a failing status must not count as accepted, so the predicate depends on
    // the status and not on the missing id.
    answer(path, 503, body);
    EXPECT_FALSE(is_accepted_without_id(*call(*this)));
  }
}

// Both fields of the first reply are wrong, so the error that comes out shows which one is checked
// first.
TEST_F(RequestRefusals, GroupInfoWithANegativeEpochIsRefusedBeforeItsBytesAreDecoded) {
  answer("/v1/conversations/" + c + "/group_info", 200, R"({"epoch":-1,"group_info":"!!"})");
  const auto error = failure(get_group_info(api_, kToken, kConversation));
  ASSERT_TRUE(error);
  EXPECT_NE(error->text().find("epoch"), std::string::npos) << error->text();
  // No mention of base64 means the bytes were not what failed, although "!!" is no base64 either.
  EXPECT_EQ(error->text().find("base64"), std::string::npos) << error->text();
  answer("/v1/conversations/" + c + "/group_info", 200, R"({"epoch":0,"group_info":"!!"})");
  // Epoch 0 passes the check, so now the bad bytes are reported, with the text of from_b64
  // unchanged.
  EXPECT_EQ(failure(get_group_info(api_, kToken, kConversation))->text(), from_b64("!!").error().text());
}

TEST_F(RequestRefusals, Base64FieldsMustBeCanonicalAndOneBadFieldFailsTheWholeList) {
  for (const char* bad : {"AQI", "AQJ=", "A*I=", "AQI=\\n", " AQI=", "AQ=I"}) {
    SCOPED_TRACE(bad);
    // The doubled backslash puts the JSON escape \n into the reply, so the decoded field ends in a
    // real line break.
    answer("/v1/emojis/" + o, 200, std::string(R"({"image_b64":")") + bad + "\"}");
    const auto error = failure(get_emoji_image(api_, kToken, kOther));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text().starts_with("not base64: ")) << error->text();
  }
  // The start of a message record up to its ciphertext; each use below adds the base64 and closes
  // the object.
  const std::string message_of = R"({"id":1,"sender_user_id":")" + u + R"(","ciphertext":")";
  // The bad record stands between two good ones. Leaving it out would hide a lost message from the
  // caller, so the whole list has to fail.
  answer("/v1/conversations/" + c + "/messages", 200,
         "[" + message_of + R"(AQ=="},)" + message_of + R"(AQ"},)" + message_of + R"(Ag=="}])");
  EXPECT_TRUE(failure(get_messages(api_, kToken, kConversation, 0)));
  // Where a record has two base64 fields, the first is valid and the second is bad, so checking
  // only the first would not be enough.
  answer("/v1/users/bob/devices", 200, R"([{"id":")" + d + R"(","signature_pubkey":"AQ==","cert":"A"}])");
  EXPECT_TRUE(failure(get_user_devices(api_, kToken, "bob")));
  answer("/v1/conversations/pending_welcomes", 200,
         R"([{"id":1,"conversation_id":")" + c + R"(","welcome_bytes":"AQ==","ratchet_tree_bytes":"%%"}])");
  EXPECT_TRUE(failure(get_pending_welcomes(api_, kToken, kDevice)));
  answer(
      "/v1/history_transfers", 200,
      R"([{"id":")" + o + R"(","device_id":")" + d + R"(","device_name":"PC","hpke_pubkey":"AQ==","signature":"x"}])");
  EXPECT_TRUE(failure(get_history_transfers(api_, kToken)));
  answer("/v1/key_packages/claim_all", 200,
         R"({"key_packages":[{"device_id":")" + d + R"(","key_package_bytes":"-"}]})");
  EXPECT_TRUE(failure(post_key_packages_claim_all(api_, kToken, "bob")));
  // This is the nonce of the request table without its final "=".
  answer("/v1/identity/challenge", 200, R"({"challenge_id":")" + o + R"(","nonce":"bm9uY2U"})");
  EXPECT_TRUE(failure(post_identity_challenge(api_, "ann")));
}

TEST_F(RequestRefusals, DoNotDisturbIsOnlyAStringUntil) {
  // Valid JSON of another shape means that do-not-disturb is off, not that the reply is broken.
  // This is more lenient than the lists above, where a wrong type is an error.
  for (const char* body : {R"({"until":null})", "{}", R"({"until":5})", R"(["2030"])", "true"}) {
    answer("/v1/account/dnd", 200, body);
    EXPECT_TRUE(is_none(await(get_dnd(api_, kToken)))) << body;
  }
  // Only a reply that is no JSON at all remains an error.
  answer("/v1/account/dnd", 200, "not json");
  EXPECT_TRUE(failure(get_dnd(api_, kToken)));
}

TEST_F(RequestRefusals, NothingIsSentThatCannotBeSentSafely) {
  // The count is taken first so that the end of the test can show that no request reached the
  // node.
  const auto before = node_.requests().size();
  // A header value may not hold a line break.
  EXPECT_TRUE(failure(post_typing(api_, "tok\r\nX-Evil: 1", kConversation)));
  // Text that is not UTF-8 cannot be written as JSON.
  EXPECT_TRUE(failure(post_block(api_, kToken, "bob\xff")));
  // The bearer token never travels unencrypted to another host.
  NodeApi remote("http://node.example");
  EXPECT_TRUE(failure(get_servers(remote, kToken)));
  // An equal count shows that the errors arose on the client's side, before sending, and are not
  // refusals by the node.
  EXPECT_EQ(node_.requests().size(), before);
}

}  // namespace
}  // namespace tirna::core::requests_tests
