// What travels in a conversation: messages and commits (with the epoch check), welcomes for new
// devices, the published group info, and the small per-conversation settings.

#include <algorithm>

#include "codec.hpp"
#include "fields.hpp"
#include "node.hpp"
#include "routes.hpp"
#include "rules.hpp"

namespace tirna::testnode {

namespace {

// A client has to post again within this time to stay listed by typing; a post exactly five
// seconds old no longer counts.
constexpr auto kTypingLasts = std::chrono::seconds(5);

// Without a value the result is JSON null, so the key stays in the answer.
nlohmann::json optional_json(const std::optional<std::int64_t>& value) { return value ? nlohmann::json(*value) : nlohmann::json(); }

// Slow mode holds back chat messages of a channel's members, not commits or control payloads
// (posted with "push": false), and not the owner or the holders of the messages right.
void check_slow_mode(State& state, Conversation& conversation, const Uuid& user, const nlohmann::json& body) {
  // A body with commit_epoch is let through whatever its push flag says.
  if (!conversation.server || body.contains("commit_epoch") || fields::optional_flag(body, "push") == false) return;
  Server& server = existing_server(state, *conversation.server);
  const Channel& channel = existing_channel(server, conversation.id);
  // slow_mode is in seconds; zero or less means it is off.
  if (channel.slow_mode <= 0 || has_right(server, user, right::messages)) return;
  const auto now = Clock::now();
  if (const auto last = conversation.last_post.find(user); last != conversation.last_post.end()) {
    const auto next = last->second + std::chrono::seconds(channel.slow_mode);
    if (now < next) {
      // Rounded up so that waiting retry_after seconds is enough. With slow_mode 10 and the last
      // post 7.2 seconds ago, 2.8 remain and the answer is 3; rounding down to 2 would send the
      // client into a second refusal.
      const auto wait = std::chrono::ceil<std::chrono::seconds>(next - now).count();
      refuse(429, "slow_mode", {{"retry_after", wait}});
    }
  }
  // Set only when the post is let through, so refused attempts do not lengthen the wait.
  conversation.last_post[user] = now;
}

// A commit must be built on the conversation's current epoch and moves it one on; until the node
// knows an epoch it takes the commit's.
void check_epoch(Conversation& conversation, const nlohmann::json& body) {
  if (!body.contains("commit_epoch")) return;
  const std::uint64_t epoch = fields::unsigned_integer(body, "commit_epoch");
  // With the epoch at 7, a commit built on 7 passes and moves it to 8. A second commit built on 7
  // is then refused and told 8, so of two members committing at once only the first succeeds.
  if (conversation.epoch && *conversation.epoch != epoch) refuse(409, "stale_epoch", {{"epoch", *conversation.epoch}});
  conversation.epoch = epoch + 1;
}

// Checks the fields, then slow mode, then the epoch, and only then stores the message and tells
// the members. The node reads the ciphertext only as base64 and keeps the text as sent.
Answer post_message(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Conversation& conversation = member_conversation(state, call.uuid(0), user.id);
  const auto& body = call.json();
  fields::base64(body, "ciphertext");
  // Only checked for its form; the value is not used here.
  fields::optional_flag(body, "mention_everyone");
  check_slow_mode(state, conversation, user.id, body);
  // The last step that can refuse, and it already moves the epoch. A refusal after it would leave
  // the epoch advanced with no commit stored, and later commits on the old epoch would be turned
  // away.
  check_epoch(conversation, body);
  // Ids count up within each conversation, so the same id can occur in two conversations.
  const std::int64_t id = conversation.next_message_id++;
  conversation.messages.push_back({id, user.id, fields::text(body, "ciphertext"), rfc3339(Clock::now())});
  std::vector<Uuid> members;
  for (const ConversationMember& member : conversation.members) members.push_back(member.user);
  // The frame is built from the conversation's id alone; a member gets the content by asking
  // messages.
  call.node.hub.send_to(members, conversation_frame(conversation.id.to_string()), call.token());
  return json_answer({{"id", id}});
}

// Returns what came after the message id given in since, which is itself left out: since 4 starts
// at 5. Deleted messages are skipped, so a gap in the ids does not mean that something was lost.
Answer messages(Call& call) {
  User& user = call.user();
  Conversation& conversation = member_conversation(call.node.state, call.uuid(0), user.id);
  const std::int64_t since = call.query_number("since").value_or(0);
  nlohmann::json list = nlohmann::json::array();
  for (const Message& message : conversation.messages) {
    if (message.id <= since || message.deleted) continue;
    list.push_back({{"id", message.id},
                    {"sender_user_id", message.sender.to_string()},
                    {"ciphertext", message.ciphertext},
                    {"created_at", message.created_at}});
  }
  return json_answer(list);
}

// Leaves a welcome for one device. The caller must be a member of the conversation; the
// recipient's membership is not looked at.
Answer post_welcome(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Conversation& conversation = member_conversation(state, call.uuid(0), user.id);
  const auto& body = call.json();
  fields::base64(body, "ratchet_tree_bytes");
  fields::base64(body, "welcome_bytes");
  const Uuid device_id = fields::uuid(body, "recipient_device_id");
  const User* recipient = state.find_user(fields::text(body, "recipient_username"));
  const auto device = state.devices.find(device_id);
  // The name and the device id must belong together. The order of the tests matters: recipient and
  // device are known to exist before they are dereferenced. All four failures share one answer.
  if (!recipient || device == state.devices.end() || device->second.user != recipient->id || device->second.revoked) {
    refuse(404, "device_not_found");
  }
  // The number drawn here is the id that pending_welcomes shows and ack_welcome takes.
  state.welcomes.push_back({state.number(), conversation.id, device_id, fields::text(body, "welcome_bytes"),
                            fields::text(body, "ratchet_tree_bytes")});
  return no_content();
}

// Reading removes nothing: a welcome is listed again until ack_welcome is called for it, so a
// client that stops halfway can fetch it once more.
Answer pending_welcomes(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  const auto text = call.query("device_id");
  // A missing and a malformed device_id both end as an empty optional and get the same refusal.
  const auto device_id = text ? common::Uuid::parse(*text) : std::nullopt;
  if (!device_id) refuse(400, "bad_request", {{"detail", "device_id"}});
  // Called for its check alone; the returned device is not needed.
  own_active_device(state, user, *device_id);
  nlohmann::json list = nlohmann::json::array();
  for (const PendingWelcome& welcome : state.welcomes) {
    if (welcome.device != *device_id) continue;
    list.push_back({{"id", welcome.id},
                    {"conversation_id", welcome.conversation.to_string()},
                    {"welcome_bytes", welcome.welcome},
                    {"ratchet_tree_bytes", welcome.ratchet_tree}});
  }
  return json_answer(list);
}

Answer ack_welcome(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  const std::int64_t id = call.number(0);
  // The request does not name a device, so ownership is found through the device the welcome is
  // for. A welcome for another user's device gets the same 404 as an unknown id, and so does a
  // second ack.
  const auto found = std::find_if(state.welcomes.begin(), state.welcomes.end(), [&](const PendingWelcome& w) {
    const auto device = state.devices.find(w.device);
    return w.id == id && device != state.devices.end() && device->second.user == user.id;
  });
  if (found == state.welcomes.end()) refuse(404, "not_found");
  state.welcomes.erase(found);
  return no_content();
}

// Group info is published for the current epoch only; an earlier one is stale.
Answer put_group_info(Call& call) {
  User& user = call.user();
  Conversation& conversation = member_conversation(call.node.state, call.uuid(0), user.id);
  const auto& body = call.json();
  const std::uint64_t epoch = fields::unsigned_integer(body, "epoch");
  fields::base64(body, "group_info");
  // After a commit built on 7 the epoch is 8, so group info must now say 8. Unlike check_epoch
  // this does not move the epoch on.
  if (conversation.epoch && epoch != *conversation.epoch) refuse(409, "stale_epoch", {{"epoch", *conversation.epoch}});
  // Changes something only while the node knows no epoch yet: it then takes the one given, and
  // later commits are checked against it.
  conversation.epoch = epoch;
  conversation.group_info = GroupInfo{epoch, fields::text(body, "group_info")};
  return no_content();
}

// A commit moves the epoch but leaves the stored group info in place, so until a new one is put,
// this returns the earlier one. Its own epoch goes with it so that the reader can tell.
Answer group_info(Call& call) {
  User& user = call.user();
  Conversation& conversation = member_conversation(call.node.state, call.uuid(0), user.id);
  if (!conversation.group_info) refuse(404, "not_found");
  return json_answer({{"epoch", conversation.group_info->epoch}, {"group_info", conversation.group_info->bytes}});
}

// The node has no media server: the token is handed out and honoured nowhere.
Answer media_token(Call& call) {
  User& user = call.user();
  Conversation& conversation = member_conversation(call.node.state, call.uuid(0), user.id);
  std::string token = random_hex(16);
  // Recorded with the conversation and the user it was issued to; each call adds a new token and
  // leaves the earlier ones.
  call.node.state.media_tokens[token] = {conversation.id, user.id};
  return json_answer({{"token", token}, {"join_path", "/media/join/" + conversation.id.to_string()}});
}

// Any member may read the setting; changing it takes the channels right, checked in
// set_voice_encrypted.
Answer voice_encrypted(Call& call) {
  User& user = call.user();
  return json_answer({{"voiceEncrypted", member_conversation(call.node.state, call.uuid(0), user.id).voice_encrypted}});
}

Answer set_voice_encrypted(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  // Looked up without the membership check of member_conversation, as the next line decides
  // whether this user may act. The body is read only after that.
  Conversation& conversation = existing_conversation(state, call.uuid(0));
  require_conversation_right(state, conversation, user.id, 0, right::channels);
  conversation.voice_encrypted = fields::flag(call.json(), "voiceEncrypted");
  return no_content();
}

// Any member may ask; message_id is null when nothing is pinned.
Answer pinned_message(Call& call) {
  User& user = call.user();
  return json_answer({{"message_id", optional_json(member_conversation(call.node.state, call.uuid(0), user.id).pinned)}});
}

Answer pin_message(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Conversation& conversation = existing_conversation(state, call.uuid(0));
  require_conversation_right(state, conversation, user.id, 0, right::messages);
  const std::int64_t id = fields::integer(call.json(), "message_id");
  // The id must be that of a message in this very conversation and not a deleted one, since ids
  // repeat between conversations.
  if (std::none_of(conversation.messages.begin(), conversation.messages.end(),
                   [&](const Message& m) { return m.id == id && !m.deleted; })) {
    refuse(404, "not_found");
  }
  // There is one pin per conversation, so a new one replaces the old.
  conversation.pinned = id;
  return no_content();
}

// Succeeds when nothing is pinned too, so the call can be repeated.
Answer unpin_message(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Conversation& conversation = existing_conversation(state, call.uuid(0));
  require_conversation_right(state, conversation, user.id, 0, right::messages);
  conversation.pinned.reset();
  return no_content();
}

Answer set_notifications(Call& call) {
  User& user = call.user();
  Conversation& conversation = member_conversation(call.node.state, call.uuid(0), user.id);
  const std::string level = fields::text(call.json(), "level");
  // Checked here because the level is stored as plain text and notification_levels sends it back
  // as it stands.
  if (level != "all" && level != "mentions" && level != "none") fields::bad("level");
  user.notification_levels[conversation.id] = level;
  return no_content();
}

// Levels are kept with the user, so no conversation is looked up. A conversation without a stored
// level has no row.
Answer notification_levels(Call& call) {
  User& user = call.user();
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& [id, level] : user.notification_levels) {
    rows.push_back({{"conversation_id", id.to_string()}, {"level", level}});
  }
  return json_answer(rows);
}

// Overwrites the user's earlier time. Old entries are not removed here; typing passes over them by
// their age.
Answer post_typing(Call& call) {
  User& user = call.user();
  member_conversation(call.node.state, call.uuid(0), user.id).typing[user.id] = Clock::now();
  return no_content();
}

// The answer shared by typing and presence. The list starts as an array, so with no ids it is sent
// as [] and not as null.
nlohmann::json user_ids(const std::vector<Uuid>& ids) {
  nlohmann::json list = nlohmann::json::array();
  for (const Uuid& id : ids) list.push_back(id.to_string());
  return {{"user_ids", list}};
}

// Who else has typed in the last few seconds.
Answer typing(Call& call) {
  User& user = call.user();
  Conversation& conversation = member_conversation(call.node.state, call.uuid(0), user.id);
  const auto since = Clock::now() - kTypingLasts;
  std::vector<Uuid> ids;
  for (const auto& [id, at] : conversation.typing) {
    // The membership test leaves out someone who typed and then left the conversation within the
    // time limit.
    if (id != user.id && at > since && member_of(conversation, id)) ids.push_back(id);
  }
  return json_answer(user_ids(ids));
}

// The members with an event socket open, the caller included.
Answer presence(Call& call) {
  User& user = call.user();
  Conversation& conversation = member_conversation(call.node.state, call.uuid(0), user.id);
  std::vector<Uuid> ids;
  for (const ConversationMember& member : conversation.members) {
    if (call.node.hub.online(member.user)) ids.push_back(member.user);
  }
  return json_answer(user_ids(ids));
}

// Covers all of the caller's conversations in one answer, so a client need not ask voice_encrypted
// for each.
Answer voice_unencrypted(Call& call) {
  User& user = call.user();
  nlohmann::json ids = nlohmann::json::array();
  for (const Conversation* conversation : call.node.state.conversations_of(user.id)) {
    if (!conversation->voice_encrypted) ids.push_back(conversation->id.to_string());
  }
  return json_answer({{"conversation_ids", ids}});
}

}  // namespace

// The {} is a conversation id, read with call.uuid(0), except in the ack route, where it is the
// number of a welcome, read with call.number(0).
void add_message_routes(Router& router) {
  router.add("POST", "/v1/conversations/{}/messages", post_message);
  router.add("GET", "/v1/conversations/{}/messages", messages);
  router.add("POST", "/v1/conversations/{}/welcome", post_welcome);
  router.add("GET", "/v1/conversations/pending_welcomes", pending_welcomes);
  router.add("POST", "/v1/conversations/pending_welcomes/{}/ack", ack_welcome);
  router.add("PUT", "/v1/conversations/{}/group_info", put_group_info);
  router.add("GET", "/v1/conversations/{}/group_info", group_info);
  router.add("POST", "/v1/conversations/{}/media_token", media_token);
  router.add("GET", "/v1/conversations/{}/voice_encrypted", voice_encrypted);
  router.add("PUT", "/v1/conversations/{}/voice_encrypted", set_voice_encrypted);
  router.add("GET", "/v1/conversations/{}/pinned_message", pinned_message);
  router.add("PUT", "/v1/conversations/{}/pinned_message", pin_message);
  router.add("DELETE", "/v1/conversations/{}/pinned_message", unpin_message);
  router.add("PUT", "/v1/conversations/{}/notifications", set_notifications);
  router.add("GET", "/v1/notification_levels", notification_levels);
  router.add("POST", "/v1/conversations/{}/typing", post_typing);
  router.add("GET", "/v1/conversations/{}/typing", typing);
  router.add("GET", "/v1/conversations/{}/presence", presence);
  router.add("GET", "/v1/voice_unencrypted_conversations", voice_unencrypted);
}

}  // namespace tirna::testnode
