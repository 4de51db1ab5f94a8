// Every request function against the test node: what goes out (method, target with its encoded
// segments and query, version and bearer headers, the exact body) and what is read back from a
// canned reply.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "requests_test_support.hpp"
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

// Walks one table of requests: for each row it stores the node's reply, runs the request, compares
// the value read back, and then compares the request the node recorded with the one the row
// describes. Row functions build the table area by area, and all_cases() joins them for the single
// test at the end. Each row's lambda takes the fixture and turns its result into text with
// shown(), which lets requests of any result type share one Case. Bodies are compared as exact
// text, so the order of the JSON keys counts.
class RequestTable : public NodeTest {
 public:
  // Runs the task to its end before returning, so arguments the row's lambda keeps in locals
  // outlive the request.
  template <class T>
  T await(platform::async::Task<T> task) {
    return run(std::move(task));
  }
  // The row functions stand outside the fixture and their lambdas get it as a parameter, so they
  // reach the node's address through here.
  const NodeApi& api() const { return api_; }
  testnode::TestNode& node() { return node_; }
};

using Call = std::function<std::string(RequestTable&)>;

// The first fields describe what has to go out, reply and call make the exchange happen, and
// read_back is what the caller must get. The flags come last with defaults, so a row names them
// only when it departs from a JSON request with a token.
struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::optional<std::string> body;  // none: no body and no content type
  std::string reply;                // the node's 200 reply
  Call call;                        // runs the request and shows what it read back
  // Requests that return nothing read back as "ok" and an empty optional as "none"; other values
  // are spelled out by the row's own formatter.
  std::string read_back;
  // False for the identity requests made before there is a token. The test then demands that no
  // Authorization header is sent at all.
  bool bearer = true;
  // Takes effect only when there is a body. With false, the test expects no content type
  // whatsoever, not just a different one.
  bool json_body = true;  // a body goes out as "application/json"
};

// Not the same as an empty string: a row with "" as its body would still have to send
// "application/json".
constexpr std::nullopt_t kNoBody = std::nullopt;
// The reply for requests that return no value. If such a function tried to parse the reply, its
// row would no longer read back "ok".
const std::string kNotJson = "this is no JSON";
// 64 bytes of 0x01 in padded base64.
const std::string kSignatureB64 = [] {
  std::string text;
  // Each "AQEB" stands for three bytes, so 21 of them make 63.
  for (int i = 0; i < 21; ++i) text += "AQEB";
  // "AQ==" adds the 64th byte, and with it the text reaches 21 * 4 + 4 = 88 characters.
  return text + "AQ==";
}();

// Joins the ids with single spaces in the order received. An empty list gives an empty text, which
// is what the get_presence row expects.
std::string ids(const std::vector<common::Uuid>& list) {
  std::string text;
  // The separator goes in front of an id, and only once there is text, so none is left at either
  // end.
  for (const auto& id : list) text += (text.empty() ? "" : " ") + id.to_string();
  return text;
}

// Shows bytes as hex digits, so that the rows can compare binary fields as text: the bytes 1 and 2
// become "0102".
std::string hex(const Bytes& bytes) { return common::to_hex(bytes); }

// Only the key change carries a token; the other rows here switch the bearer flag off. The user
// name "a b&c/" checks the encoding of a query value: the space becomes "+", "&" becomes "%26" and
// "/" becomes "%2F". Left as it is, the "&" would start a second parameter.
std::vector<Case> sign_in_cases() {
  return {
      {"get_identity_pubkey", "GET", "/v1/identity/pubkey?username=a+b%26c%2F", kNoBody,
       R"({"identity_pubkey":"AQID"})",
       [](RequestTable& t) { return shown(t.await(get_identity_pubkey(t.api(), "a b&c/")), optional_text<Bytes>); },
       "010203", false},
      {"post_identity_challenge", "POST", "/v1/identity/challenge", R"({"username":"ann"})",
       R"({"challenge_id":")" + o + R"(","nonce":"bm9uY2U="})",
       [](RequestTable& t) {
         // The nonce arrives as base64 and must be handed on as raw bytes: "bm9uY2U=" reads back
         // as 6e6f6e6365.
         return shown(t.await(post_identity_challenge(t.api(), "ann")),
                      [](const LoginChallenge& r) { return r.challenge_id.to_string() + " " + hex(r.nonce); });
       },
       o + " 6e6f6e6365", false},
      {"post_identity_login", "POST", "/v1/identity/login",
       R"({"challenge_id":")" + o + R"(","signature":")" + kSignatureB64 + R"("})",
       R"({"token":"t2","user_id":")" + u + R"(","extra":1})",
       [](RequestTable& t) {
         // The 64 raw bytes must go out as kSignatureB64. The reply's "extra" field has no place
         // in the record and must not make it fail.
         return shown(t.await(post_identity_login(t.api(), kOther, Bytes(64, 1))),
                      [](const LoginTokenResp& r) { return r.token + " " + r.user_id.to_string(); });
       },
       "t2 " + u, false},
      {"get_identity_key_changes", "GET", "/v1/identity/key_changes?username=a+b%26c%2F", kNoBody,
       R"({"key_changes":[{"new_identity_pubkey":"AQID","old_signature":"BAU=","new_signature":"Bgc="}]})",
       [](RequestTable& t) {
         // The three byte fields hold different values, so a mix-up of the old and the new
         // signature would show in the text.
         return shown(t.await(get_identity_key_changes(t.api(), "a b&c/")), [](const std::vector<KeyChange>& list) {
           std::string text;
           for (const auto& c : list) text += hex(c.new_identity_pubkey) + " " + hex(c.old_signature) + " " + hex(c.new_signature);
           return text;
         });
       },
       "010203 0405 0607", false},
      {"post_identity_change_key", "POST", "/v1/identity/change_key",
       R"({"device_cert":"Bgc=","device_id":")" + o + R"(","new_identity_pubkey":"AQID","new_signature":"BAU=","old_signature":")" +
           kSignatureB64 + R"("})",
       R"({"token":"t3"})",
       [](RequestTable& t) {
         // The fields are set in the struct's order, but the expected body lists its keys
         // alphabetically, from "device_cert" to "old_signature". The other JSON bodies in the
         // table follow the same order.
         const KeyChangeBody body{.new_identity_pubkey = {1, 2, 3},
                                  .old_signature = Bytes(64, 1),
                                  .new_signature = {4, 5},
                                  .device_id = kOther,
                                  .device_cert = {6, 7}};
         // Unlike the rest of this group, the request is made with the current token, and the
         // reply brings a new one.
         return shown(t.await(post_identity_change_key(t.api(), kToken, body)), [](const TokenResp& r) { return r.token; });
       },
       "t3"},
  };
}

// Covers conversations, their members, invites and join requests. Requests without a result get a
// reply that is no JSON, or an empty one, and must still succeed.
std::vector<Case> conversation_cases() {
  const std::string conv = "/v1/conversations/" + c;
  // Shared by both member rows. Its null display_name must be accepted, since a member need not
  // have one.
  const std::string member = R"({"user_id":")" + u + R"(","username":"ann","role":"member","display_name":null})";
  return {
      {"post_conversation", "POST", "/v1/conversations",
       R"({"conversation_id":")" + c + R"(","member_usernames":["ann","bob"],"voice_encrypted":true})", kNotJson,
       [](RequestTable& t) {
         // Held in a local so that the names live until await() has finished the request.
         const std::vector<std::string> names{"ann", "bob"};
         // shown() without a formatter is for requests that give no value; it yields "ok" on
         // success.
         return shown(t.await(post_conversation(t.api(), kToken, kConversation, names, true)));
       },
       "ok"},
      {"post_conversation without members", "POST", "/v1/conversations",
       R"({"conversation_id":")" + c + R"(","member_usernames":[],"voice_encrypted":false})", "",
       [](RequestTable& t) { return shown(t.await(post_conversation(t.api(), kToken, kConversation, {}, false))); },
       "ok"},
      {"get_my_conversations", "GET", "/v1/conversations/mine", kNoBody, "[\"" + c + "\",\"" + u + "\"]",
       [](RequestTable& t) { return shown(t.await(get_my_conversations(t.api(), kToken)), ids); }, c + " " + u},
      {"get_conversation_my_role", "GET", conv + "/my_role", kNoBody, R"({"role":"owner"})",
       [](RequestTable& t) {
         // The role is optional in the result, hence optional_text: the text itself when there is
         // one, otherwise "none".
         return shown(t.await(get_conversation_my_role(t.api(), kToken, kConversation)), optional_text<std::string>);
       },
       "owner"},
      {"get_conversation_my_role null", "GET", conv + "/my_role", kNoBody, R"({"role":null})",
       [](RequestTable& t) {
         // A null role is a successful answer without a value, not a decoding error.
         return shown(t.await(get_conversation_my_role(t.api(), kToken, kConversation)), optional_text<std::string>);
       },
       "none"},
      {"get_conversation_members", "GET", conv + "/members", kNoBody, "[" + member + "]",
       [](RequestTable& t) {
         // at(0) throws on an empty list, so a record that got lost fails the row instead of
         // reading past the end.
         return shown(t.await(get_conversation_members(t.api(), kToken, kConversation)),
                      [](const auto& list) { return list.at(0).username + " " + list.at(0).role; });
       },
       "ann member"},
      {"get_member_list", "GET", conv + "/members", kNoBody,
       "[" + member + R"(,{"user_id":")" + o + R"(","username":"bob","role":"owner","display_name":"Bob"}])",
       [](RequestTable& t) {
         // The same GET as get_conversation_members, reduced to pairs of id and name. The second
         // member has the display name "Bob" but must read back as "bob", so the pair holds the
         // username.
         return shown(t.await(get_member_list(t.api(), kToken, kConversation)), [](const auto& list) {
           std::string text;
           for (const auto& [id, name] : list) text += id.to_string() + "=" + name + ";";
           return text;
         });
       },
       u + "=ann;" + o + "=bob;"},
      {"post_conversation_member", "POST", conv + "/members", R"({"username":"bob"})", kNotJson,
       [](RequestTable& t) { return shown(t.await(post_conversation_member(t.api(), kToken, kConversation, "bob"))); },
       "ok"},
      {"get_conversation_member_role", "GET", conv + "/members/" + u + "/role", kNoBody, R"({"role":"moderator"})",
       [](RequestTable& t) {
         // The result is a plain string here, not an optional one: a reply without a role is an
         // error, as the refusal tests check.
         return shown(t.await(get_conversation_member_role(t.api(), kToken, kConversation, kUser)),
                      [](const std::string& role) { return role; });
       },
       "moderator"},
      {"delete_conversation_member", "DELETE", conv + "/members/" + u, kNoBody, kNotJson,
       [](RequestTable& t) {
         // The member is named by id in the path, so the request has no body and must send no
         // content type either.
         return shown(t.await(delete_conversation_member(t.api(), kToken, kConversation, kUser)));
       },
       "ok"},
      {"patch_conversation_member_role", "PATCH", conv + "/members/" + u + "/role", R"({"role":"moderator"})", "",
       [](RequestTable& t) {
         // The id goes into the path and the new role into the body; an empty reply is enough for
         // success.
         return shown(t.await(patch_conversation_member_role(t.api(), kToken, kConversation, kUser, "moderator")));
       },
       "ok"},
      {"post_conversation_invite without expiry or limit", "POST", conv + "/invites",
       R"({"expires_at":null,"max_uses":null})", R"({"invite_id":")" + o + R"("})",
       [](RequestTable& t) {
         // Values that are not given go out as JSON null and are not left out. This differs from
         // post_message, which omits the keys it doesn't need.
         return shown(t.await(post_conversation_invite(t.api(), kToken, kConversation, std::nullopt, std::nullopt)),
                      [](const common::Uuid& id) { return id.to_string(); });
       },
       o},
      {"post_conversation_invite", "POST", conv + "/invites", R"({"expires_at":"2030-01-01T00:00:00Z","max_uses":5})",
       R"({"invite_id":")" + o + R"("})",
       [](RequestTable& t) {
         // The expiry is passed on as the text it was given, while the limit goes out as a number
         // without quotes.
         return shown(t.await(post_conversation_invite(t.api(), kToken, kConversation, "2030-01-01T00:00:00Z", 5)),
                      [](const common::Uuid& id) { return id.to_string(); });
       },
       o},
      {"post_conversation_invite_request", "POST", "/v1/conversations/invites/" + o + "/request", kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(post_conversation_invite_request(t.api(), kToken, kOther))); }, "ok"},
      {"get_conversation_join_requests", "GET", conv + "/join_requests", kNoBody,
       R"([{"id":-3,"user_id":")" + u + R"(","username":"bob"}])",
       [](RequestTable& t) {
         // The id -3 shows that join request ids are read as signed numbers.
         return shown(t.await(get_conversation_join_requests(t.api(), kToken, kConversation)),
                      [](const auto& list) { return std::to_string(list.at(0).id) + " " + list.at(0).username; });
       },
       "-3 bob"},
      {"delete_conversation_join_request", "DELETE", conv + "/join_requests/-42", kNoBody, kNotJson,
       [](RequestTable& t) {
         // A negative id is written into the path with its sign: -42 gives "/join_requests/-42".
         return shown(t.await(delete_conversation_join_request(t.api(), kToken, kConversation, -42)));
       },
       "ok"},
      {"get_mass_mention", "GET", conv + "/mass_mention?sender=" + u, kNoBody, R"({"allowed":true,"my_role":"owner"})",
       [](RequestTable& t) {
         // The user being asked about goes into the query as "sender". The formatter writes "-"
         // for a missing role, so the text "allowed owner" needs both fields to be read.
         return shown(t.await(get_mass_mention(t.api(), kToken, kConversation, kUser)), [](const MassMentionCheck& r) {
           return std::string(r.allowed ? "allowed " : "refused ") + r.my_role.value_or("-");
         });
       },
       "allowed owner"},
      {"get_moderated_deletes", "GET", conv + "/moderated_deletes", kNoBody, "[5,-1]",
       [](RequestTable& t) {
         // Both ids are shown in turn, so the order of the reply and the negative id have to
         // survive.
         return shown(t.await(get_moderated_deletes(t.api(), kToken, kConversation)),
                      [](const auto& list) { return std::to_string(list.at(0)) + " " + std::to_string(list.at(1)); });
       },
       "5 -1"},
  };
}

// Covers messages, commits, welcomes and group info. Payloads are raw bytes for the caller and
// base64 on the wire, so the rows give each direction its own bytes.
std::vector<Case> message_cases() {
  const std::string conv = "/v1/conversations/" + c;
  return {
      {"get_messages", "GET", conv + "/messages?since=-5", kNoBody,
       R"([{"id":2,"sender_user_id":")" + u + R"(","ciphertext":"AQI=","created_at":"t2"},)" +
           R"({"id":1,"sender_user_id":")" + u + R"(","ciphertext":"","created_at":null}])",
       [](RequestTable& t) {
         // The text keeps the order of the reply, message 2 before message 1. The second message
         // shows that an empty ciphertext is valid and reads back as no bytes, and that a null
         // created_at becomes an empty optional: "1::-;".
         return shown(t.await(get_messages(t.api(), kToken, kConversation, -5)), [](const auto& list) {
           std::string text;
           for (const auto& m : list)
             text += std::to_string(m.id) + ":" + hex(m.ciphertext) + ":" + m.created_at.value_or("-") + ";";
           return text;
         });
       },
       "2:0102:t2;1::-;"},
      {"post_message mentioning everyone", "POST", conv + "/messages",
       R"({"ciphertext":"AQID","mention_everyone":true})", R"({"id":77})",
       [](RequestTable& t) {
         // Both flags are true. The first is the default case and leaves no "push" key in the
         // body; the second adds "mention_everyone".
         return shown(t.await(post_message(t.api(), kToken, kConversation, Bytes{1, 2, 3}, {true, true})),
                      [](std::int64_t id) { return std::to_string(id); });
       },
       "77"},
      {"post_message of a control payload", "POST", conv + "/messages", R"({"ciphertext":"AQID","push":false})",
       R"({"id":-1})",
       [](RequestTable& t) {
         // With the first flag false the body has "push":false and drops "mention_everyone",
         // although the second flag is still true: a message that pushes nothing can't mention
         // everyone. The id -1 is an ordinary value and not a sign of failure.
         return shown(t.await(post_message(t.api(), kToken, kConversation, Bytes{1, 2, 3}, {false, true})),
                      [](std::int64_t id) { return std::to_string(id); });
       },
       "-1"},
      {"post_message of a plain message", "POST", conv + "/messages", R"({"ciphertext":"AQID"})", R"({"id":78})",
       [](RequestTable& t) {
         // Neither key is sent when neither is needed, so a plain message consists of its
         // ciphertext alone.
         return shown(t.await(post_message(t.api(), kToken, kConversation, Bytes{1, 2, 3}, {true, false})),
                      [](std::int64_t id) { return std::to_string(id); });
       },
       "78"},
      {"post_commit", "POST", conv + "/messages", R"({"ciphertext":"AQID","commit_epoch":7,"push":false})",
       R"({"id":8})",
       [](RequestTable& t) {
         // A commit goes to the same path as a message. It adds the epoch it was made for and
         // "push":false without the caller asking for it.
         return shown(t.await(post_commit(t.api(), kToken, kConversation, Bytes{1, 2, 3}, 7)),
                      [](std::int64_t id) { return std::to_string(id); });
       },
       "8"},
      {"post_welcome", "POST", conv + "/welcome",
       R"({"ratchet_tree_bytes":"Ag==","recipient_device_id":")" + d +
           R"(","recipient_username":"bob","welcome_bytes":"AQ=="})",
       kNotJson,
       [](RequestTable& t) {
         // The welcome is the byte 1 and the ratchet tree the byte 2, so swapping the two
         // arguments would change the body.
         return shown(t.await(post_welcome(t.api(), kToken, kConversation, "bob", kDevice, Bytes{1}, Bytes{2})));
       },
       "ok"},
      {"get_pending_welcomes", "GET", "/v1/conversations/pending_welcomes?device_id=" + d, kNoBody,
       R"([{"id":9,"conversation_id":")" + c + R"(","welcome_bytes":"AQ==","ratchet_tree_bytes":"Ag=="}])",
       [](RequestTable& t) {
         // The reply names the fields "welcome_bytes" and "ratchet_tree_bytes"; the distinct
         // values 01 and 02 show that each lands in its own member.
         return shown(t.await(get_pending_welcomes(t.api(), kToken, kDevice)), [](const auto& list) {
           const auto& w = list.at(0);
           return std::to_string(w.id) + " " + w.conversation_id.to_string() + " " + hex(w.welcome) + " " +
                  hex(w.ratchet_tree);
         });
       },
       "9 " + c + " 01 02"},
      {"post_pending_welcome_ack", "POST", "/v1/conversations/pending_welcomes/-5/ack", kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(post_pending_welcome_ack(t.api(), kToken, -5))); }, "ok"},
      {"put_group_info", "PUT", conv + "/group_info", R"({"epoch":3,"group_info":"AQI="})", "",
       [](RequestTable& t) {
         // The epoch goes out as a number beside the base64 bytes, and an empty reply counts as
         // success.
         return shown(t.await(put_group_info(t.api(), kToken, kConversation, 3, Bytes{1, 2})));
       },
       "ok"},
      {"get_group_info", "GET", conv + "/group_info", kNoBody, R"({"epoch":0,"group_info":"AQI="})",
       [](RequestTable& t) {
         // Epoch 0 is the lowest one accepted; the refusal tests check that -1 is not. The result
         // is an optional that a 404 would leave empty, so the formatter relies on the 200 of this
         // row.
         return shown(t.await(get_group_info(t.api(), kToken, kConversation)),
                      [](const auto& info) { return std::to_string(info->epoch) + " " + hex(info->group_info); });
       },
       "0 0102"},
  };
}

// Covers voice settings, the pinned message and notification levels. The row pairs for reading and
// writing share a path and differ in the method, which the test compares separately.
std::vector<Case> conversation_state_cases() {
  const std::string conv = "/v1/conversations/" + c;
  return {
      {"post_media_token", "POST", conv + "/media_token", kNoBody, R"({"token":"m","join_path":"/sfu/join"})",
       [](RequestTable& t) {
         // The path is handed on exactly as the node gave it. The refusal tests cover a join_path
         // that is a full URL.
         return shown(t.await(post_media_token(t.api(), kToken, kConversation)),
                      [](const MediaToken& r) { return r.token + " " + r.join_path; });
       },
       "m /sfu/join"},
      {"get_voice_encrypted", "GET", conv + "/voice_encrypted", kNoBody, R"({"voiceEncrypted":false})",
       [](RequestTable& t) {
         // The key is "voiceEncrypted" here, while post_conversation sends "voice_encrypted"; the
         // two spellings are not interchangeable. The row uses false so that the value read
         // differs from the one put_voice_encrypted sends.
         return shown(t.await(get_voice_encrypted(t.api(), kToken, kConversation)),
                      [](bool on) { return std::string(on ? "on" : "off"); });
       },
       "off"},
      {"put_voice_encrypted", "PUT", conv + "/voice_encrypted", R"({"voiceEncrypted":true})", kNotJson,
       [](RequestTable& t) { return shown(t.await(put_voice_encrypted(t.api(), kToken, kConversation, true))); }, "ok"},
      {"get_voice_unencrypted_conversations", "GET", "/v1/voice_unencrypted_conversations", kNoBody,
       R"({"conversation_ids":[")" + c + R"("]})",
       [](RequestTable& t) {
         // The list comes wrapped in an optional because a 404 means "none" for this request; with
         // a 200 it is there and can be dereferenced.
         return shown(t.await(get_voice_unencrypted_conversations(t.api(), kToken)),
                      [](const auto& list) { return ids(*list); });
       },
       c},
      {"get_pinned_message", "GET", conv + "/pinned_message", kNoBody, R"({"message_id":12})",
       [](RequestTable& t) {
         // The id of the pinned message is a number in the reply and is shown as one.
         return shown(t.await(get_pinned_message(t.api(), kToken, kConversation)), optional_text<std::int64_t>);
       },
       "12"},
      {"get_pinned_message with nothing pinned", "GET", conv + "/pinned_message", kNoBody, "{}",
       [](RequestTable& t) {
         // A reply without "message_id" means that nothing is pinned, and the request still
         // succeeds.
         return shown(t.await(get_pinned_message(t.api(), kToken, kConversation)), optional_text<std::int64_t>);
       },
       "none"},
      {"put_pinned_message", "PUT", conv + "/pinned_message", R"({"message_id":-2})", kNotJson,
       [](RequestTable& t) { return shown(t.await(put_pinned_message(t.api(), kToken, kConversation, -2))); }, "ok"},
      {"delete_pinned_message", "DELETE", conv + "/pinned_message", kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_pinned_message(t.api(), kToken, kConversation))); }, "ok"},
      {"get_notification_levels", "GET", "/v1/notification_levels", kNoBody,
       R"([{"conversation_id":")" + c + R"(","level":"mentions"}])",
       [](RequestTable& t) {
         // Levels are kept as the text the node sends, next to the conversation they belong to.
         return shown(t.await(get_notification_levels(t.api(), kToken)),
                      [](const auto& list) { return list.at(0).conversation_id.to_string() + " " + list.at(0).level; });
       },
       c + " mentions"},
      {"put_conversation_notifications", "PUT", conv + "/notifications", R"({"level":"all"})", kNotJson,
       [](RequestTable& t) {
         // The conversation is part of the path, so the body holds the level alone.
         return shown(t.await(put_conversation_notifications(t.api(), kToken, kConversation, "all")));
       },
       "ok"},
  };
}

// Covers servers, their members, invites and join requests. Removing a member is one DELETE for a
// kick and a ban: Kick{} adds no query, Ban{} adds "ban=true", and a ban with a length adds
// "ban_duration_secs" as well.
std::vector<Case> server_cases() {
  const std::string server = "/v1/servers/" + s;
  return {
      {"get_servers", "GET", "/v1/servers", kNoBody,
       R"([{"id":")" + s + R"(","name":"S","roleName":"Owner","isOwner":true,"voiceEncryptedDefault":false}])",
       [](RequestTable& t) {
         // The record's keys mix styles, "id" and "name" beside "roleName" and
         // "voiceEncryptedDefault", and must be matched as they stand.
         return shown(t.await(get_servers(t.api(), kToken)), [](const auto& list) { return list.at(0).name; });
       },
       "S"},
      {"post_server without a first channel name", "POST", "/v1/servers",
       R"({"channel_id":")" + o + R"(","first_channel_name":null,"name":"My server","server_id":")" + s + R"("})", "",
       [](RequestTable& t) {
         // A missing name for the first channel goes out as null. The caller gives the server's id
         // before the channel's, and the body must put each under its own key.
         return shown(t.await(post_server(t.api(), kToken, kServer, "My server", kOther, std::nullopt)));
       },
       "ok"},
      {"post_server", "POST", "/v1/servers",
       R"({"channel_id":")" + o + R"(","first_channel_name":"general","name":"S","server_id":")" + s + R"("})",
       kNotJson,
       [](RequestTable& t) { return shown(t.await(post_server(t.api(), kToken, kServer, "S", kOther, "general"))); },
       "ok"},
      {"delete_server", "DELETE", server, kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_server(t.api(), kToken, kServer))); }, "ok"},
      {"post_server_leave", "POST", server + "/leave", kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(post_server_leave(t.api(), kToken, kServer))); }, "ok"},
      {"put_server_owner", "PUT", server + "/owner", R"({"user_id":")" + u + R"("})", kNotJson,
       [](RequestTable& t) { return shown(t.await(put_server_owner(t.api(), kToken, kServer, kUser))); }, "ok"},
      {"put_voice_default", "PUT", server + "/voice_default", R"({"voiceEncrypted":false})", kNotJson,
       [](RequestTable& t) { return shown(t.await(put_voice_default(t.api(), kToken, kServer, false))); }, "ok"},
      {"get_server_members", "GET", server + "/members", kNoBody,
       R"([{"user_id":")" + u + R"(","username":"ann","display_name":null,"roleId":")" + o +
           R"(","roleName":"Mod","permissions":6,"rank":5,"isOwner":false}])",
       [](RequestTable& t) {
         // The null display_name is accepted, and the role's name is read from "roleName" although
         // "username" beside it is all lower case.
         return shown(t.await(get_server_members(t.api(), kToken, kServer)),
                      [](const auto& list) { return list.at(0).username + " " + list.at(0).role_name; });
       },
       "ann Mod"},
      {"post_server_member", "POST", server + "/members", R"({"username":"bob"})", kNotJson,
       [](RequestTable& t) { return shown(t.await(post_server_member(t.api(), kToken, kServer, "bob"))); }, "ok"},
      {"get_server_my_role", "GET", server + "/my_role", kNoBody,
       R"({"authority":{"isOwner":false,"roleId":")" + o + R"(","roleName":"Mod","permissions":6,"rank":5}})",
       [](RequestTable& t) {
         // The authority sits one level down in the reply. Permissions 6 and rank 5 differ, so
         // reading one for the other would show.
         return shown(t.await(get_server_my_role(t.api(), kToken, kServer)), [](const auto& authority) {
           return authority->role_name + " " + std::to_string(authority->permissions) + " " +
                  std::to_string(authority->rank);
         });
       },
       "Mod 6 5"},
      {"get_server_my_role of a non-member", "GET", server + "/my_role", kNoBody, R"({"authority":null})",
       [](RequestTable& t) {
         // A null authority is how the node describes someone who isn't a member: a success
         // without a value.
         return shown(t.await(get_server_my_role(t.api(), kToken, kServer)),
                      [](const auto& authority) { return std::string(authority ? "member" : "none"); });
       },
       "none"},
      {"get_server_member_role", "GET", server + "/members/" + u + "/role", kNoBody, "{}",
       [](RequestTable& t) {
         // For another user a reply without the "authority" key means the same as null does in the
         // row before.
         return shown(t.await(get_server_member_role(t.api(), kToken, kServer, kUser)),
                      [](const auto& authority) { return std::string(authority ? "member" : "none"); });
       },
       "none"},
      {"patch_server_member_role", "PATCH", server + "/members/" + u + "/role", R"({"role_id":")" + o + R"("})",
       kNotJson,
       [](RequestTable& t) {
         // The user is in the path and the role in the body; both are ids, so swapping the two
         // arguments would show in the target and in the body.
         return shown(t.await(patch_server_member_role(t.api(), kToken, kServer, kUser, kOther)));
       },
       "ok"},
      {"delete_server_member: kick", "DELETE", server + "/members/" + u, kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_server_member(t.api(), kToken, kServer, kUser, Kick{}))); },
       "ok"},
      {"delete_server_member: ban without end", "DELETE", server + "/members/" + u + "?ban=true", kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_server_member(t.api(), kToken, kServer, kUser, Ban{}))); },
       "ok"},
      {"delete_server_member: ban for a week", "DELETE",
       server + "/members/" + u + "?ban=true&ban_duration_secs=604800", kNoBody, kNotJson,
       [](RequestTable& t) {
         // The length is in seconds: 7 * 24 * 3600 = 604800. The next row sends a length of 0,
         // which must stay in the query, because leaving it out would turn the request into the
         // ban without end of the row before.
         return shown(t.await(delete_server_member(t.api(), kToken, kServer, kUser, Ban{604800})));
       },
       "ok"},
      {"delete_server_member: ban for 0 s", "DELETE", server + "/members/" + u + "?ban=true&ban_duration_secs=0",
       kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_server_member(t.api(), kToken, kServer, kUser, Ban{0}))); },
       "ok"},
      {"get_server_invites", "GET", server + "/invites", kNoBody,
       R"([{"invite_id":")" + o +
           R"(","created_by_username":"ann","created_at":"t","expires_at":null,"max_uses":null,"use_count":2}])",
       [](RequestTable& t) {
         // Null for expires_at and max_uses is an invite without those limits and must be read
         // without an error.
         return shown(t.await(get_server_invites(t.api(), kToken, kServer)), [](const auto& list) {
           return list.at(0).invite_id.to_string() + " " + std::to_string(list.at(0).use_count);
         });
       },
       o + " 2"},
      {"post_server_invite", "POST", server + "/invites", R"({"expires_at":null,"max_uses":null})",
       R"({"invite_id":")" + o + R"("})",
       [](RequestTable& t) {
         // Unset limits go out as null, just as for a conversation's invite.
         return shown(t.await(post_server_invite(t.api(), kToken, kServer, std::nullopt, std::nullopt)),
                      [](const common::Uuid& id) { return id.to_string(); });
       },
       o},
      {"delete_server_invite", "DELETE", "/v1/servers/invites/" + o, kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_server_invite(t.api(), kToken, kOther))); }, "ok"},
      {"post_server_invite_request", "POST", "/v1/servers/invites/" + o + "/request", kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(post_server_invite_request(t.api(), kToken, kOther))); }, "ok"},
      {"get_server_join_requests", "GET", server + "/join_requests", kNoBody,
       R"([{"id":4,"user_id":")" + u + R"(","username":"bob"}])",
       [](RequestTable& t) {
         // The same record shape as a conversation's join requests, read from the server's path.
         return shown(t.await(get_server_join_requests(t.api(), kToken, kServer)),
                      [](const auto& list) { return std::to_string(list.at(0).id) + " " + list.at(0).username; });
       },
       "4 bob"},
      {"delete_server_join_request", "DELETE", server + "/join_requests/42", kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_server_join_request(t.api(), kToken, kServer, 42))); }, "ok"},
  };
}

// Covers a server's channels, categories, emojis, stickers, roles and bans. Actions on a channel
// have both ids in their path, the server's first and then the channel's.
std::vector<Case> channel_and_role_cases() {
  const std::string server = "/v1/servers/" + s;
  // Channels lie below their server, so the rows for a single channel extend this prefix.
  const std::string channel = server + "/channels/" + o;
  return {
      {"get_server_channels", "GET", server + "/channels", kNoBody,
       R"([{"id":")" + o + R"(","name":"general","isPrivate":false}])",
       [](RequestTable& t) {
         // A channel's name is optional in the record, hence the "-" for a channel without one.
         return shown(t.await(get_server_channels(t.api(), kToken, kServer)),
                      [](const auto& list) { return list.at(0).id.to_string() + " " + list.at(0).name.value_or("-"); });
       },
       o + " general"},
      {"post_channel", "POST", server + "/channels",
       R"({"channel_id":")" + o + R"(","is_private":true,"name":"secret","voice_encrypted":false})", kNotJson,
       [](RequestTable& t) {
         // The two flags are given different values, true for private and false for encrypted
         // voice, so that a swap would change the body.
         return shown(t.await(post_channel(t.api(), kToken, kServer, kOther, true, "secret", false)));
       },
       "ok"},
      {"put_slow_mode", "PUT", channel + "/slow_mode", R"({"seconds":30})", kNotJson,
       [](RequestTable& t) { return shown(t.await(put_slow_mode(t.api(), kToken, kServer, kOther, 30))); }, "ok"},
      {"post_channel_member", "POST", channel + "/members", R"({"username":"bob"})", kNotJson,
       [](RequestTable& t) { return shown(t.await(post_channel_member(t.api(), kToken, kServer, kOther, "bob"))); },
       "ok"},
      {"delete_channel_member", "DELETE", channel + "/members/" + u, kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_channel_member(t.api(), kToken, kServer, kOther, kUser))); },
       "ok"},
      {"delete_channel_message", "DELETE", channel + "/messages/-9", kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_channel_message(t.api(), kToken, kServer, kOther, -9))); },
       "ok"},
      {"get_server_categories", "GET", server + "/categories", kNoBody, R"([{"id":")" + o + R"(","name":"Talk"}])",
       [](RequestTable& t) {
         // Categories, emojis and stickers have the same small record of id and name, so the rows
         // differ in path and in the name expected.
         return shown(t.await(get_server_categories(t.api(), kToken, kServer)),
                      [](const auto& list) { return list.at(0).name; });
       },
       "Talk"},
      {"get_server_emojis", "GET", server + "/emojis", kNoBody, R"([{"id":")" + o + R"(","name":"cat"}])",
       [](RequestTable& t) {
         // This lists the emojis only; the image of one is fetched with get_emoji_image from a
         // path that doesn't name the server.
         return shown(t.await(get_server_emojis(t.api(), kToken, kServer)),
                      [](const auto& list) { return list.at(0).name; });
       },
       "cat"},
      {"get_server_stickers", "GET", server + "/stickers", kNoBody, R"([{"id":")" + o + R"(","name":"dog"}])",
       [](RequestTable& t) {
         // The name "dog" differs from the emoji's "cat", so a function reading from the wrong
         // path would not match.
         return shown(t.await(get_server_stickers(t.api(), kToken, kServer)),
                      [](const auto& list) { return list.at(0).name; });
       },
       "dog"},
      {"get_server_roles", "GET", server + "/roles", kNoBody,
       R"([{"id":")" + o + R"(","name":"Mod","permissions":6,"rank":5,"isDefault":false}])",
       [](RequestTable& t) {
         // Shows the name alone, but the whole role record has to be readable for the list to
         // arrive at all.
         return shown(t.await(get_server_roles(t.api(), kToken, kServer)),
                      [](const auto& list) { return list.at(0).name; });
       },
       "Mod"},
      {"post_server_role", "POST", server + "/roles", R"({"name":"Mod","permissions":0,"rank":-1})",
       R"({"roleId":")" + o + R"(","name":"ignored"})",
       [](RequestTable& t) {
         // Permissions of 0 and a rank of -1 are sent as they are and not treated as unset. The
         // new id is read from "roleId", and the other field of the reply is ignored.
         return shown(t.await(post_server_role(t.api(), kToken, kServer, "Mod", 0, -1)),
                      [](const common::Uuid& id) { return id.to_string(); });
       },
       o},
      {"delete_server_role", "DELETE", server + "/roles/" + o, kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_server_role(t.api(), kToken, kServer, kOther))); }, "ok"},
      {"get_server_bans", "GET", server + "/bans", kNoBody,
       R"([{"user_id":")" + u + R"(","username":"bob","banned_at":"t","expires_at":null}])",
       [](RequestTable& t) {
         // A null expires_at is a ban without end, and the record must still be read.
         return shown(t.await(get_server_bans(t.api(), kToken, kServer)),
                      [](const auto& list) { return list.at(0).username; });
       },
       "bob"},
      {"delete_server_ban", "DELETE", server + "/bans/" + u, kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_server_ban(t.api(), kToken, kServer, kUser))); }, "ok"},
  };
}

// Covers reports and the moderation log. Where a function takes an optional server, giving one
// leads to a path below that server and giving none leads to the node's admin path.
std::vector<Case> moderation_cases() {
  return {
      {"report", "POST", "/v1/reports",
       R"({"conversation_id":")" + c + R"(","message_id":-7,"reason":null,"text":"hi \"you\""})", R"({"id":42})",
       [](RequestTable& t) {
         // Quotes in the reported text have to be escaped in the body, or the JSON would end
         // early. A missing reason is sent as null.
         return shown(t.await(report(t.api(), kToken, kConversation, -7, "hi \"you\"", std::nullopt)),
                      [](std::int64_t id) { return std::to_string(id); });
       },
       "42"},
      {"report with a reason", "POST", "/v1/reports",
       R"({"conversation_id":")" + c + R"(","message_id":3,"reason":"spam","text":"x"})", R"({"id":-7})",
       [](RequestTable& t) {
         // The reply's id is negative and still counts as a valid id, since ids are signed.
         return shown(t.await(report(t.api(), kToken, kConversation, 3, "x", "spam")),
                      [](std::int64_t id) { return std::to_string(id); });
       },
       "-7"},
      {"post_report_resolve in a server", "POST", "/v1/servers/" + s + "/reports/12/resolve",
       R"({"resolution":"deleted"})", kNotJson,
       [](RequestTable& t) { return shown(t.await(post_report_resolve(t.api(), kToken, kServer, 12, "deleted"))); },
       "ok"},
      {"post_report_resolve on the node", "POST", "/v1/admin/reports/12/resolve", R"({"resolution":"dismissed"})",
       kNotJson,
       [](RequestTable& t) {
         // Without a server the same report number 12 is resolved under "/v1/admin", while the
         // body keeps its form.
         return shown(t.await(post_report_resolve(t.api(), kToken, std::nullopt, 12, "dismissed")));
       },
       "ok"},
      {"get_reports of a server", "GET", "/v1/servers/" + s + "/reports", kNoBody,
       R"([{"id":1,"conversation_id":")" + c +
           R"(","channel_name":"general","message_id":2,"reporter_username":"ann","author_id":null,)"
           R"("author_username":"bob","text":"x","reason":null,"created_at":"t"}])",
       [](RequestTable& t) {
         // Every field that may be missing in a report is either null here or shown with a
         // fallback, so a null author_id must not spoil the author's name.
         return shown(t.await(get_reports(t.api(), kToken, kServer)), [](const auto& list) {
           return list.at(0).author_username.value_or("-") + " " + list.at(0).text;
         });
       },
       "bob x"},
      {"get_reports of the node", "GET", "/v1/admin/reports", kNoBody, "[]",
       [](RequestTable& t) {
         // An empty list is a valid answer, shown as the size 0 and not as "none".
         return shown(t.await(get_reports(t.api(), kToken, std::nullopt)),
                      [](const auto& list) { return std::to_string(list.size()); });
       },
       "0"},
      {"get_mod_log", "GET", "/v1/servers/" + s + "/mod_log", kNoBody,
       R"([{"actor_username":"ann","action":"kick","target_username":"bob","detail":null,"created_at":"t"}])",
       [](RequestTable& t) {
         // The log entry's detail is null, which must not keep the rest of the entry from being
         // read.
         return shown(t.await(get_mod_log(t.api(), kToken, kServer)),
                      [](const auto& list) { return list.at(0).actor_username + " " + list.at(0).action; });
       },
       "ann kick"},
  };
}

// Covers devices, key packages, account settings, voice relay settings and history transfers. The
// transfer's blob is the exception to the JSON exchange: it is uploaded and downloaded as raw
// bytes.
std::vector<Case> account_cases() {
  return {
      {"get_devices", "GET", "/v1/devices", kNoBody,
       R"([{"id":")" + d + R"(","name":"PC","created_at":"t","last_seen_at":"t","revoked":false}])",
       [](RequestTable& t) {
         // The device record holds times and a revoked flag too; only the name is shown, as proof
         // that the record was read.
         return shown(t.await(get_devices(t.api(), kToken)), [](const auto& list) { return list.at(0).name; });
       },
       "PC"},
      {"delete_device", "DELETE", "/v1/devices/" + d, kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_device(t.api(), kToken, kDevice))); }, "ok"},
      {"get_user_devices", "GET", "/v1/users/a%2Fb%2Ec%3Fd%20%C3%A9/devices", kNoBody,
       R"([{"id":")" + d + R"(","signature_pubkey":"AQ==","cert":"Ag=="}])",
       [](RequestTable& t) {
         // A user name in the path is encoded more strictly than one in a query: "/" becomes
         // "%2F", "." becomes "%2E", the space becomes "%20" and not "+", and "é" becomes its two
         // UTF-8 bytes "%C3%A9". An unescaped "/" would add a path segment, and an unescaped "?"
         // would start the query.
         return shown(t.await(get_user_devices(t.api(), kToken, "a/b.c?d é")), [](const auto& list) {
           return list.at(0).id.to_string() + " " + hex(list.at(0).signature_pubkey) + " " + hex(list.at(0).cert);
         });
       },
       d + " 01 02"},
      {"post_key_packages", "POST", "/v1/key_packages", R"({"device_id":")" + d + R"(","key_package_bytes":"AQI="})",
       kNotJson,
       [](RequestTable& t) {
         // Bytes 1 and 2 go out as "AQI=" beside the id of the device they belong to.
         return shown(t.await(post_key_packages(t.api(), kToken, kDevice, Bytes{1, 2})));
       },
       "ok"},
      {"post_key_packages_claim_all", "POST", "/v1/key_packages/claim_all", R"({"username":"bob"})",
       R"({"key_packages":[{"device_id":")" + d + R"(","key_package_bytes":"AQ=="}]})",
       [](RequestTable& t) {
         // The packages are wrapped in an object under "key_packages", not sent as a bare list,
         // and the function has to unwrap them.
         return shown(t.await(post_key_packages_claim_all(t.api(), kToken, "bob")), [](const auto& list) {
           return list.at(0).device_id.to_string() + " " + hex(list.at(0).key_package);
         });
       },
       d + " 01"},
      {"post_account_delete", "POST", "/v1/account/delete", R"({"signature":")" + kSignatureB64 + R"("})", kNotJson,
       [](RequestTable& t) { return shown(t.await(post_account_delete(t.api(), kToken, Bytes(64, 1)))); }, "ok"},
      {"get_dnd", "GET", "/v1/account/dnd", kNoBody, R"({"until":"2030-01-01T00:00:00Z"})",
       [](RequestTable& t) { return shown(t.await(get_dnd(t.api(), kToken)), optional_text<std::string>); },
       "2030-01-01T00:00:00Z"},
      {"put_dnd off", "PUT", "/v1/account/dnd", R"({"until":null})", kNotJson,
       [](RequestTable& t) { return shown(t.await(put_dnd(t.api(), kToken, std::nullopt))); }, "ok"},
      {"put_dnd", "PUT", "/v1/account/dnd", R"({"until":"2030-01-01T00:00:00Z"})", kNotJson,
       [](RequestTable& t) { return shown(t.await(put_dnd(t.api(), kToken, "2030-01-01T00:00:00Z"))); }, "ok"},
      {"get_turn_config", "GET", "/v1/voice/turn_config", kNoBody,
       R"({"username":"u","stun_urls":["stun:x"],"turn_url":"turn:y","credential":"c"})",
       [](RequestTable& t) {
         // The TURN address is a single text and the STUN addresses are a list; the result is
         // optional because a 404 means that there is no configuration.
         return shown(t.await(get_turn_config(t.api(), kToken)),
                      [](const auto& config) { return config->turn_url + " " + config->stun_urls.at(0); });
       },
       "turn:y stun:x"},
      {"post_history_transfer", "POST", "/v1/history_transfers",
       R"({"device_id":")" + d + R"(","hpke_pubkey":"AQ==","signature":"Ag=="})", R"({"id":")" + o + R"("})",
       [](RequestTable& t) {
         // The key is the byte 1 and the signature the byte 2, so each must end up under its own
         // name in the body.
         return shown(t.await(post_history_transfer(t.api(), kToken, kDevice, Bytes{1}, Bytes{2})),
                      [](const common::Uuid& id) { return id.to_string(); });
       },
       o},
      {"get_history_transfers", "GET", "/v1/history_transfers", kNoBody,
       R"([{"id":")" + o + R"(","device_id":")" + d +
           R"(","device_name":"PC","hpke_pubkey":"AQ==","signature":"Ag=="}])",
       [](RequestTable& t) {
         // The node adds the device's name to what post_history_transfer sent, so the reader can
         // show which device is asking.
         return shown(t.await(get_history_transfers(t.api(), kToken)), [](const auto& list) {
           // Refers into the list the formatter was given, which lives until the text has been
           // built.
           const auto& r = list.at(0);
           return r.device_name + " " + r.device_id.to_string() + " " + hex(r.hpke_pubkey) + " " + hex(r.signature);
         });
       },
       "PC " + d + " 01 02"},
      {"get_history_transfer_blob", "GET", "/v1/history_transfers/" + o + "/blob?device_id=" + d, kNoBody, "sealed",
       [](RequestTable& t) {
         // The reply is taken as plain bytes, neither JSON nor base64: the six letters of "sealed"
         // read back as 7365616c6564. The id of the receiving device travels in the query.
         return shown(t.await(get_history_transfer_blob(t.api(), kToken, kOther, kDevice)), optional_text<Bytes>);
       },
       "7365616c6564"},
      {"put_history_transfer_blob", "PUT", "/v1/history_transfers/" + o + "/blob", std::string("\x01\x02\xff"),
       kNotJson,
       [](RequestTable& t) {
         // The three bytes go out unchanged. 0xff is not valid UTF-8, so it could not have
         // travelled inside a JSON text. The closing flags keep the bearer token and say that the
         // body is no JSON, which makes the test demand that there is no content type.
         return shown(t.await(put_history_transfer_blob(t.api(), kToken, kOther, Bytes{1, 2, 0xff})));
       },
       "ok", true, false},
  };
}

// Covers blocks, display names, typing and presence, avatars and emoji or sticker images. Images
// are base64 inside a JSON object in both directions; an avatar of no bytes goes out as an empty
// text and not as null.
std::vector<Case> people_and_media_cases() {
  const std::string conv = "/v1/conversations/" + c;
  return {
      {"post_block", "POST", "/v1/blocks", R"({"username":"bob"})", kNotJson,
       [](RequestTable& t) { return shown(t.await(post_block(t.api(), kToken, "bob"))); }, "ok"},
      {"get_blocks", "GET", "/v1/blocks", kNoBody, R"([{"user_id":")" + u + R"(","username":"bob"}])",
       [](RequestTable& t) {
         // The block list is a bare JSON list of records, while typing and presence wrap their ids
         // in "user_ids".
         return shown(t.await(get_blocks(t.api(), kToken)), [](const auto& list) { return list.at(0).username; });
       },
       "bob"},
      {"delete_block", "DELETE", "/v1/blocks/" + u, kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_block(t.api(), kToken, kUser))); }, "ok"},
      {"get_user_display_name", "GET", "/v1/users/" + u + "/display_name", kNoBody, R"({"display_name":"Bob"})",
       [](RequestTable& t) {
         // The name is optional, as a user need not have set one.
         return shown(t.await(get_user_display_name(t.api(), kToken, kUser)), optional_text<std::string>);
       },
       "Bob"},
      {"get_user_display_name null", "GET", "/v1/users/" + u + "/display_name", kNoBody, R"({"display_name":null})",
       [](RequestTable& t) {
         // Null reads back as "none", so the caller can fall back to another name without handling
         // an error.
         return shown(t.await(get_user_display_name(t.api(), kToken, kUser)), optional_text<std::string>);
       },
       "none"},
      {"post_display_names", "POST", "/v1/users/display_names", R"({"usernames":["ann","ann","bob"]})",
       R"({"ann":"A","bob":"B","ann":"A2"})",
       [](RequestTable& t) {
         // A name given twice is sent twice; the function doesn't thin out the list.
         const std::vector<std::string> names{"ann", "ann", "bob"};
         // The reply repeats the key "ann", and the later value wins: "A2" and not "A".
         return shown(t.await(post_display_names(t.api(), kToken, names)), [](const DisplayNames& map) {
           std::string text;
           // The pairs are expected as "ann" and then "bob", so the text also fixes the order in
           // which the map is walked.
           for (const auto& [name, shown_as] : map) text += name + "=" + shown_as + ";";
           return text;
         });
       },
       "ann=A2;bob=B;"},
      {"put_display_name", "PUT", "/v1/users/display_name", R"({"display_name":"Bob B"})", "{}",
       [](RequestTable& t) {
         // Setting the name also reads a reply; an object without "display_name" is a success
         // without a value.
         return shown(t.await(put_display_name(t.api(), kToken, "Bob B")), optional_text<std::string>);
       },
       "none"},
      {"post_typing", "POST", conv + "/typing", kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(post_typing(t.api(), kToken, kConversation))); }, "ok"},
      {"get_typing", "GET", conv + "/typing", kNoBody, R"({"user_ids":[")" + u + R"("]})",
       [](RequestTable& t) { return shown(t.await(get_typing(t.api(), kToken, kConversation)), ids); }, u},
      {"get_presence", "GET", conv + "/presence", kNoBody, R"({"user_ids":[]})",
       [](RequestTable& t) { return shown(t.await(get_presence(t.api(), kToken, kConversation)), ids); }, ""},
      {"get_avatar of a user", "GET", "/v1/avatars/users/" + u, kNoBody, R"({"image_b64":"AQI=","extra":1})",
       [](RequestTable& t) {
         // The owner kind selects the path, here "/users/", and the unknown "extra" field is
         // ignored.
         return shown(t.await(get_avatar(t.api(), kToken, AvatarOwner::user, kUser)), optional_text<Bytes>);
       },
       "0102"},
      {"get_avatar of a server", "GET", "/v1/avatars/servers/" + s, kNoBody, R"({"image_b64":"Aw=="})",
       [](RequestTable& t) {
         // The same function with the server kind goes to "/servers/"; its different byte, 03,
         // shows that the right reply was read.
         return shown(t.await(get_avatar(t.api(), kToken, AvatarOwner::server, kServer)), optional_text<Bytes>);
       },
       "03"},
      {"put_user_avatar", "PUT", "/v1/avatars/users", R"({"image_b64":"AQI="})", kNotJson,
       [](RequestTable& t) {
         // The user's own avatar is written without an id in the path, unlike a server's, which
         // has to say which server is meant.
         return shown(t.await(put_user_avatar(t.api(), kToken, Bytes{1, 2})));
       },
       "ok"},
      {"delete_user_avatar", "DELETE", "/v1/avatars/users", kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_user_avatar(t.api(), kToken))); }, "ok"},
      {"put_server_avatar of no bytes", "PUT", "/v1/avatars/servers/" + s, R"({"image_b64":""})", kNotJson,
       [](RequestTable& t) { return shown(t.await(put_server_avatar(t.api(), kToken, kServer, Bytes{}))); }, "ok"},
      {"delete_server_avatar", "DELETE", "/v1/avatars/servers/" + s, kNoBody, kNotJson,
       [](RequestTable& t) { return shown(t.await(delete_server_avatar(t.api(), kToken, kServer))); }, "ok"},
      {"get_emoji_image", "GET", "/v1/emojis/" + o, kNoBody, R"({"image_b64":"BA=="})",
       [](RequestTable& t) { return shown(t.await(get_emoji_image(t.api(), kToken, kOther)), optional_text<Bytes>); },
       "04"},
      {"get_sticker_image", "GET", "/v1/stickers/" + o, kNoBody, R"({"image_b64":"BQ=="})",
       [](RequestTable& t) { return shown(t.await(get_sticker_image(t.api(), kToken, kOther)), optional_text<Bytes>); },
       "05"},
  };
}

// Joins the groups into one table. The rows are built when the test runs, so the text constants
// they are pieced together from, such as kSignatureB64, are already initialised.
std::vector<Case> all_cases() {
  std::vector<Case> cases;
  // A new group has to be added to this list, or its rows would compile and never run.
  for (auto part : {sign_in_cases(), conversation_cases(), message_cases(), conversation_state_cases(), server_cases(),
                    channel_and_role_cases(), moderation_cases(), account_cases(), people_and_media_cases()}) {
    cases.insert(cases.end(), part.begin(), part.end());
  }
  return cases;
}

// The reply must be stored before the call and the recorded request looked up after it. Failed
// comparisons use EXPECT, so the other rows still run and the trace names the row at fault.
TEST_F(RequestTable, EveryRequestSendsItsRequestAndReadsItsReply) {
  for (const Case& row : all_cases()) {
    SCOPED_TRACE(row.name);
    // Replies and recorded requests are found by path, so the query is cut off here; the full
    // target is compared further down.
    const std::string path = path_of(row.target);
    node().set_reply(path, {.status = 200, .body = row.reply});
    // Running the row's lambda is what sends the request, so the checks below depend on this line
    // even when the comparison fails.
    EXPECT_EQ(row.call(*this), row.read_back);
    // Many rows share a path but expect different replies, so a reply must not outlive its row.
    node().clear_reply(path);

    // Takes the latest request on the path, because earlier rows may have used the same one.
    const auto seen = node().last_request(path);
    // Without a recorded request there is nothing to compare, and the lines below would
    // dereference an empty optional.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, row.method);
    // Compared as sent, still encoded, so wrong escaping or a changed order of query parameters
    // shows up here.
    EXPECT_EQ(seen->target, row.target);
    // The version header is expected on requests without a token too.
    EXPECT_EQ(seen->header("x-tirna-version"), "0.7.16");
    // Compares optionals, so a row without a bearer fails if the header is present at all, even
    // when empty.
    EXPECT_EQ(seen->header("Authorization"),
              row.bearer ? std::optional<std::string>("Bearer " + std::string(kToken)) : std::nullopt);
    // A row without a body expects an empty one; whether a body was announced is settled by the
    // content type below.
    EXPECT_EQ(seen->body, row.body.value_or(""));
    const auto content_type = seen->header("Content-Type");
    // The header is due only when there is a body and it is JSON. In the other cases it has to be
    // absent, for requests without a body as well as for the raw upload.
    EXPECT_EQ(content_type, row.body && row.json_body ? std::optional<std::string>("application/json") : std::nullopt);
  }
}

}  // namespace
}  // namespace tirna::core::requests_tests
