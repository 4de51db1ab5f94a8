// Inside a server: channels and their members, slow mode and moderated deletions; roles; bans;
// reports and the moderation log; categories, emojis and stickers.

#include <algorithm>
#include <cstdint>

#include "codec.hpp"
#include "fields.hpp"
#include "node.hpp"
#include "routes.hpp"
#include "rules.hpp"
#include "servers.hpp"

namespace tirna::testnode {

namespace {

// Serves the in-server part of the API for channels, roles, bans, reports, the moderation log,
// categories, emojis and stickers. A handler takes the server from the path, checks the caller's
// membership or rights, reads the body and then changes the shared State or answers with JSON; a
// failed check goes through refuse or fields::bad, which do not return. A channel is stored twice
// under one id: as a Channel in its server and as a Conversation in the state, which holds the
// members and messages. Reports live in one list for the whole node, so the server and
// administrator routes work on the same records and the same resolved flag.
constexpr std::int32_t kMaxSlowMode = 6 * 3600;

// A private channel shows to its members, the owner and the holders of the channels right.
bool sees(State& state, Server& server, const Channel& channel, const Uuid& user) {
  // The conversation's member list is looked up only for a private channel and a caller without
  // the channels right, since the first test settles the other cases.
  if (!channel.is_private || has_right(server, user, right::channels)) return true;
  Conversation* conversation = state.find_conversation(channel.id);
  // A channel whose conversation is not found counts as hidden rather than as an error, so one
  // such entry does not fail the whole listing.
  return conversation && member_of(*conversation, user);
}

Answer channels(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_server_member(server, user.id);
  // Starting from array() makes an empty result [] instead of null, which a default json value
  // would give.
  nlohmann::json list = nlohmann::json::array();
  for (const Channel& channel : server.channels) {
    // Hidden channels are left out without a trace, so two members of one server can get lists of
    // different lengths.
    if (!sees(state, server, channel, user.id)) continue;
    list.push_back({{"id", channel.id.to_string()},
                    {"name", channel.name},
                    {"isPrivate", channel.is_private},
                    {"categoryId", channel.category ? nlohmann::json(channel.category->to_string()) : nlohmann::json()},
                    {"slowModeSecs", channel.slow_mode}});
  }
  return json_answer(list);
}

// A public channel's conversation holds every member of the server; a private one its creator.
Answer create_channel(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_right(server, user.id, right::channels);
  const auto& body = call.json();
  // The id comes from the client and becomes the id of both the channel and its conversation. The
  // body is read and checked in full before anything is stored, so a refused request leaves no
  // half-made channel.
  const Uuid id = fields::uuid(body, "channel_id");
  const bool is_private = fields::flag(body, "is_private");
  std::string name = fields::text(body, "name");
  const bool voice_encrypted = fields::flag(body, "voice_encrypted");
  // size() counts bytes, not characters: 100 ASCII letters pass, while 51 letters of two bytes
  // each make 102 and are refused.
  if (name.empty() || name.size() > 100) fields::bad("name");
  // The id is looked up among conversations and servers alike, so a new channel cannot take over
  // an existing conversation or share an id with a server.
  if (state.conversations.contains(id) || state.servers.contains(id)) refuse(409, "already_exists");
  server.channels.push_back({id, std::move(name), is_private});
  // Channel and conversation are both in place before join_channel is handed the state and the
  // channel. Setting .server is what ties the conversation back to its server; report_json relies
  // on it to find the channel's name.
  state.conversations.emplace(
      id, Conversation{.id = id, .seq = state.seq(), .voice_encrypted = voice_encrypted, .server = server.id});
  if (is_private) {
    join_channel(state, server, server.channels.back(), user.id);
  } else {
    // This copies in the members of the moment. Someone who joins the server later is put into the
    // channel by a separate call, add_channel_member.
    for (const ServerMember& member : server.members) join_channel(state, server, server.channels.back(), member.user);
  }
  return no_content();
}

Answer set_slow_mode(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_right(server, user.id, right::channels);
  Channel& channel = existing_channel(server, call.uuid(1));
  // The value is read as 64 bits and checked before it is narrowed, so a huge number is refused
  // instead of wrapping into the range. The limit is 6 * 3600 = 21600 seconds: 21600 passes, 21601
  // does not, and 0 is accepted.
  const std::int64_t seconds = fields::integer(call.json(), "seconds");
  if (seconds < 0 || seconds > kMaxSlowMode) fields::bad("seconds");
  channel.slow_mode = static_cast<std::int32_t>(seconds);
  return no_content();
}

// Adding to a public channel takes the invite right, to a private one the channels right; the
// user need not be a member of the server yet (the client records the channels first).
Answer add_channel_member(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  const Channel& channel = existing_channel(server, call.uuid(1));
  require_right(server, user.id, channel.is_private ? right::channels : right::invite);
  User* added = state.find_user(fields::text(call.json(), "username"));
  if (!added) refuse(404, "user_not_found");
  // The ban check is needed here as well as in add_member, because this route takes people who are
  // not in the server yet and would otherwise let a banned user into a channel.
  if (active_ban(server, added->id)) refuse(403, "banned");
  join_channel(state, server, channel, added->id);
  return no_content();
}

Answer remove_channel_member(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  const Channel& channel = existing_channel(server, call.uuid(1));
  const Uuid target = call.uuid(2);
  // Users may take themselves out of a channel without holding a right; the check applies when the
  // target is someone else.
  if (target != user.id) require_right(server, user.id, right::kick | right::channels);
  Conversation& conversation = existing_conversation(state, channel.id);
  if (!member_of(conversation, target)) refuse(404, "not_found");
  // This ends membership of the one channel. The entry in server.members stays, so the user is
  // still in the server with the same role.
  std::erase_if(conversation.members, [&](const ConversationMember& m) { return m.user == target; });
  return no_content();
}

Answer delete_channel_message(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_right(server, user.id, right::messages);
  const Channel& channel = existing_channel(server, call.uuid(1));
  Conversation& conversation = existing_conversation(state, channel.id);
  const std::int64_t id = call.number(2);
  // Messages already deleted are skipped, so a second deletion of the same id gives 404 and adds
  // neither a second moderated_deletes entry nor a second log line.
  const auto message = std::find_if(conversation.messages.begin(), conversation.messages.end(),
                                    [&](const Message& m) { return m.id == id && !m.deleted; });
  if (message == conversation.messages.end()) refuse(404, "not_found");
  // The message stays in the list as an emptied record: its id and sender remain, the content
  // goes. Because of that, file_report can still find it and the log call below can still read the
  // sender.
  message->deleted = true;
  message->ciphertext.clear();
  conversation.moderated_deletes.push_back(id);
  // An unset pin compares unequal to an id, so this clears the pin just when it points at the
  // deleted message.
  if (conversation.pinned == id) conversation.pinned.reset();
  log_action(state, server, user.id, "delete_message", message->sender, channel.name);
  return no_content();
}

nlohmann::json role_json(const Role& role) {
  return {{"id", role.id.to_string()},
          {"name", role.name},
          {"permissions", role.permissions},
          {"rank", role.rank},
          {"isDefault", role.is_default}};
}

Answer roles(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_server_member(server, user.id);
  nlohmann::json list = nlohmann::json::array();
  for (const Role& role : server.roles) list.push_back(role_json(role));
  return json_answer(list);
}

// Gives the rank of the user's role in this server. Callers test is_owner first, so the owner's
// rank is not consulted; create_server gives the owner the default role of rank 0, which would
// lose nearly every comparison.
std::int32_t own_rank(Server& server, const Uuid& user) { return role_of(server, require_server_member(server, user)).rank; }

// Below the owner, a manager creates and deletes only roles ranked below them.
Answer create_role(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_right(server, user.id, right::roles);
  const auto& body = call.json();
  const std::string name = fields::text(body, "name");
  const std::int64_t permissions = fields::integer(body, "permissions");
  const std::int64_t rank = fields::integer(body, "rank");
  if (name.empty() || name.size() > 100) fields::bad("name");
  // Both numbers are checked against the 32-bit range before the casts below. Negative values
  // within that range are accepted.
  if (permissions < INT32_MIN || permissions > INT32_MAX) fields::bad("permissions");
  if (rank < INT32_MIN || rank > INT32_MAX) fields::bad("rank");
  // Equal rank is refused too: a manager of rank 50 can create a role of rank 49 but not of 50.
  // That keeps managers from making peers or superiors of themselves.
  if (!is_owner(server, user.id) && rank >= own_rank(server, user.id)) refuse(403, "insufficient_rank");
  const Role role{common::Uuid::random_v4(), name, static_cast<std::int32_t>(permissions), static_cast<std::int32_t>(rank)};
  server.roles.push_back(role);
  return json_answer({{"roleId", role.id.to_string()}});
}

Answer delete_role(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_right(server, user.id, right::roles);
  const Uuid id = call.uuid(1);
  // The iterator is used until the erase at the end, so nothing in between may add or remove
  // roles.
  const auto role = std::find_if(server.roles.begin(), server.roles.end(), [&](const Role& r) { return r.id == id; });
  if (role == server.roles.end()) refuse(404, "not_found");
  // The default role has to stay, because new members get it and the members of a deleted role
  // fall back to it below.
  if (role->is_default) refuse(400, "default_role");
  if (!is_owner(server, user.id) && role->rank >= own_rank(server, user.id)) refuse(403, "insufficient_rank");
  // Members move to the default role before the role is erased, so no member is left holding the
  // id of a role that is gone.
  for (ServerMember& member : server.members) {
    if (member.role == id) member.role = default_role(server).id;
  }
  server.roles.erase(role);
  return no_content();
}

Answer bans(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_right(server, user.id, right::kick);
  active_ban(server, user.id);  // drops the bans that have ended
  nlohmann::json list = nlohmann::json::array();
  // The list is read after active_ban above, whose result is ignored; the caller's own id serves
  // merely as its argument. Without that call, ended bans would still show up here.
  for (const Ban& ban : server.bans) {
    const User* banned = state.find_user(ban.user);
    list.push_back({{"user_id", ban.user.to_string()},
                    {"username", banned ? banned->username : std::string("?")},
                    {"banned_at", ban.banned_at},
                    {"expires_at", ban.expires_at ? nlohmann::json(*ban.expires_at) : nlohmann::json()}});
  }
  return json_answer(list);
}

Answer lift_ban(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_right(server, user.id, right::kick);
  const Uuid target = call.uuid(1);
  // A ban that has already run out gives the same 404 as no ban, so no "unban" is logged for it.
  if (!active_ban(server, target)) refuse(404, "not_found");
  std::erase_if(server.bans, [&](const Ban& b) { return b.user == target; });
  log_action(state, server, user.id, "unban", target);
  return no_content();
}

Answer mod_log(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_right(server, user.id, right::kick | right::roles | right::messages);
  nlohmann::json list = nlohmann::json::array();
  // Entries carry the user names as text, so they are listed without looking up accounts. An
  // absent target or detail is sent as null, not left out.
  for (const ModLogEntry& entry : server.mod_log) {
    list.push_back({{"actor_username", entry.actor_username},
                    {"action", entry.action},
                    {"target_username", entry.target_username ? nlohmann::json(*entry.target_username) : nlohmann::json()},
                    {"detail", entry.detail ? nlohmann::json(*entry.detail) : nlohmann::json()},
                    {"created_at", entry.created_at}});
  }
  return json_answer(list);
}

Answer categories(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_server_member(server, user.id);
  nlohmann::json list = nlohmann::json::array();
  for (const Category& category : server.categories) list.push_back({{"id", category.id.to_string()}, {"name", category.name}});
  return json_answer(list);
}

// Shared by the emoji and sticker lists, as both hold Emoji records. Only the id and name are
// sent, not the image.
nlohmann::json emojis_json(const std::vector<Emoji>& emojis) {
  nlohmann::json list = nlohmann::json::array();
  for (const Emoji& emoji : emojis) list.push_back({{"id", emoji.id.to_string()}, {"name", emoji.name}});
  return list;
}

Answer emojis(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_server_member(server, user.id);
  return json_answer(emojis_json(server.emojis));
}

Answer stickers(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_server_member(server, user.id);
  return json_answer(emojis_json(server.stickers));
}

// Reports: filed by a member of the message's conversation, listed to the server's holders of the
// messages right when it is one of its channels, and always to the node's administrators.
Answer file_report(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  const auto& body = call.json();
  Conversation& conversation = member_conversation(state, fields::uuid(body, "conversation_id"), user.id);
  const std::int64_t message_id = fields::integer(body, "message_id");
  // Unlike delete_channel_message, this does not skip deleted messages, so a message can still be
  // reported after a moderator has removed it.
  const auto message = std::find_if(conversation.messages.begin(), conversation.messages.end(),
                                    [&](const Message& m) { return m.id == message_id; });
  if (message == conversation.messages.end()) refuse(404, "not_found");
  // The text is taken from the request, because the node stores the message as ciphertext. The
  // author is copied from the message, so the report does not depend on finding that message
  // again.
  const Report report{.id = state.number(),
                      .conversation = conversation.id,
                      .message_id = message_id,
                      .reporter = user.id,
                      .author = message->sender,
                      .text = fields::text(body, "text"),
                      .reason = fields::optional_text(body, "reason"),
                      .created_at = rfc3339(Clock::now())};
  state.reports.push_back(report);
  return json_answer({{"id", report.id}});
}

// Names are looked up each time a report is listed, not stored with it. Whatever can no longer be
// found becomes null while the ids remain, so a report still lists after its conversation or an
// account is gone.
nlohmann::json report_json(State& state, const Report& report) {
  const Conversation* conversation = state.find_conversation(report.conversation);
  nlohmann::json channel_name;
  if (conversation && conversation->server) {
    // existing_channel expects a channel with the conversation's id, so a conversation with
    // .server set must have its Channel in that server. Conversations without a server keep the
    // name null.
    if (Server* server = state.find_server(*conversation->server)) channel_name = existing_channel(*server, conversation->id).name;
  }
  const User* reporter = state.find_user(report.reporter);
  const User* author = report.author ? state.find_user(*report.author) : nullptr;
  return {{"id", report.id},
          {"conversation_id", report.conversation.to_string()},
          {"channel_name", channel_name},
          {"message_id", report.message_id},
          {"reporter_username", reporter ? nlohmann::json(reporter->username) : nlohmann::json()},
          {"author_id", report.author ? nlohmann::json(report.author->to_string()) : nlohmann::json()},
          {"author_username", author ? nlohmann::json(author->username) : nlohmann::json()},
          {"text", report.text},
          {"reason", report.reason ? nlohmann::json(*report.reason) : nlohmann::json()},
          {"created_at", report.created_at}};
}

// Channel and conversation share one id, so comparing the two is enough. A report from a
// conversation outside servers matches no channel and is left to the administrators.
bool in_server(const Server& server, const Report& report) {
  return std::any_of(server.channels.begin(), server.channels.end(), [&](const Channel& c) { return c.id == report.conversation; });
}

Answer server_reports(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_right(server, user.id, right::messages);
  nlohmann::json list = nlohmann::json::array();
  for (const Report& report : state.reports) {
    if (!report.resolved && in_server(server, report)) list.push_back(report_json(state, report));
  }
  return json_answer(list);
}

// Treats a resolved report as missing, so resolving it twice gives 404. The reference points into
// state.reports and must not be kept across a change to that list.
Report& open_report(State& state, std::int64_t id) {
  const auto found = std::find_if(state.reports.begin(), state.reports.end(),
                                  [&](const Report& r) { return r.id == id && !r.resolved; });
  if (found == state.reports.end()) refuse(404, "not_found");
  return *found;
}

Answer resolve_server_report(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_right(server, user.id, right::messages);
  Report& report = open_report(state, call.number(1));
  // Report ids run across the whole node, so holding the right in one server must not reach
  // another's reports. The answer is the same 404 as for an unknown id and does not reveal that
  // the report exists.
  if (!in_server(server, report)) refuse(404, "not_found");
  const std::string resolution = fields::text(call.json(), "resolution");
  if (resolution.empty()) fields::bad("resolution");
  report.resolved = true;
  // Any non-empty resolution closes the report, but its text is not stored. Only "dismissed"
  // writes to the moderation log here.
  if (resolution == "dismissed") log_action(state, server, user.id, "report_dismissed", report.author);
  return no_content();
}

// Whether the caller administers the node.
Answer admin_me(Call& call) { return json_answer({{"is_admin", call.user().admin}}); }

Answer admin_reports(Call& call) {
  require_admin(call.user());
  State& state = call.node.state;
  nlohmann::json list = nlohmann::json::array();
  // No server filter applies, so this also covers reports from conversations outside servers. A
  // report resolved through its server disappears from this list too, since both routes set the
  // same flag.
  for (const Report& report : state.reports) {
    if (!report.resolved) list.push_back(report_json(state, report));
  }
  return json_answer(list);
}

Answer resolve_admin_report(Call& call) {
  require_admin(call.user());
  Report& report = open_report(call.node.state, call.number(0));
  // The body is checked before the flag is set, so an empty resolution leaves the report open. The
  // server's moderation log is not written on this path.
  if (fields::text(call.json(), "resolution").empty()) fields::bad("resolution");
  report.resolved = true;
  return no_content();
}

}  // namespace

// The placeholders are numbered from 0 in path order, and handlers read them by that position: for
// the message deletion, uuid(0) is the server, uuid(1) the channel and number(2) the message.
// Changing a pattern's order means changing its handler.
void add_server_moderation_routes(Router& router) {
  router.add("GET", "/v1/servers/{}/channels", channels);
  router.add("POST", "/v1/servers/{}/channels", create_channel);
  router.add("PUT", "/v1/servers/{}/channels/{}/slow_mode", set_slow_mode);
  router.add("POST", "/v1/servers/{}/channels/{}/members", add_channel_member);
  router.add("DELETE", "/v1/servers/{}/channels/{}/members/{}", remove_channel_member);
  router.add("DELETE", "/v1/servers/{}/channels/{}/messages/{}", delete_channel_message);
  router.add("GET", "/v1/servers/{}/roles", roles);
  router.add("POST", "/v1/servers/{}/roles", create_role);
  router.add("DELETE", "/v1/servers/{}/roles/{}", delete_role);
  router.add("GET", "/v1/servers/{}/bans", bans);
  router.add("DELETE", "/v1/servers/{}/bans/{}", lift_ban);
  router.add("GET", "/v1/servers/{}/mod_log", mod_log);
  router.add("GET", "/v1/servers/{}/categories", categories);
  router.add("GET", "/v1/servers/{}/emojis", emojis);
  router.add("GET", "/v1/servers/{}/stickers", stickers);
  router.add("POST", "/v1/reports", file_report);
  router.add("GET", "/v1/servers/{}/reports", server_reports);
  router.add("POST", "/v1/servers/{}/reports/{}/resolve", resolve_server_report);
  router.add("GET", "/v1/admin/me", admin_me);
  router.add("GET", "/v1/admin/reports", admin_reports);
  router.add("POST", "/v1/admin/reports/{}/resolve", resolve_admin_report);
}

}  // namespace tirna::testnode
