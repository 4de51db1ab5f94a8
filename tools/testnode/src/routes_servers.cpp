// Servers: creation and the account's list, members with their roles, invite links and join
// requests, kicks and bans, ownership, leaving and deletion.

#include <algorithm>

#include "fields.hpp"
#include "invites.hpp"
#include "node.hpp"
#include "routes.hpp"
#include "rules.hpp"
#include "servers.hpp"

namespace tirna::testnode {

namespace {
// Named, so that in a batch its handlers do not meet the conversation routes' ones of the same names.
namespace servers {

// Serves the life of a server: creation with its first role and channel, membership, role changes,
// invites, kicks and bans, transfer, leaving and deletion. Handlers look up the server, check the
// caller's ownership, rights or rank, and change the shared State after the checks have passed.
// Membership of a server and of its channels' conversations is kept apart, so some handlers must
// update both. An invite is likewise held in its server and in state.server_invites, which leads
// from the invite's id to the server. Joining by invite files a request, which a holder of the
// invite right settles by adding or declining the user.
constexpr std::size_t kMaxName = 100;

std::string name_of(const nlohmann::json& body, std::string_view key) {
  std::string name = fields::text(body, key);
  // The limit is in bytes, as std::string counts them. The key goes into the refusal so that the
  // client learns which field was wrong.
  if (name.empty() || name.size() > kMaxName) fields::bad(key);
  return name;
}

Answer my_servers(Call& call) {
  User& user = call.user();
  nlohmann::json list = nlohmann::json::array();
  for (Server* server : call.node.state.servers_of(user.id)) {
    // member_of is dereferenced without a test, which relies on servers_of returning only servers
    // that have this user among their members.
    list.push_back({{"id", server->id.to_string()},
                    {"name", server->name},
                    {"roleName", role_of(*server, *member_of(*server, user.id)).name},
                    {"isOwner", is_owner(*server, user.id)},
                    {"voiceEncryptedDefault", server->voice_default}});
  }
  return json_answer(list);
}

// A server starts with its default role "member" (no rights, rank 0), held by everyone who
// joins, the owner included, and one public channel.
Answer create_server(Call& call) {
  User& user = call.user();
  const auto& body = call.json();
  const Uuid channel_id = fields::uuid(body, "channel_id");
  const auto channel_name = fields::optional_text(body, "first_channel_name");
  const std::string name = name_of(body, "name");
  const Uuid id = fields::uuid(body, "server_id");
  State& state = call.node.state;
  // Counts the servers the user owns, not those joined. With a limit of 3, a user owning 2 can
  // create one more, and the next attempt is refused.
  const auto owned = std::count_if(state.servers.begin(), state.servers.end(),
                                   [&](const auto& entry) { return entry.second.owner == user.id; });
  if (owned >= call.node.options.max_servers_per_user) refuse(403, "too_many_servers");
  // Both ids come from the client. They must differ from each other and must not collide with
  // stored ones, or the emplace calls below would leave the old entry in place and drop the new
  // one.
  if (id == channel_id || state.servers.contains(id) || state.conversations.contains(id) ||
      state.conversations.contains(channel_id)) {
    refuse(409, "already_exists");
  }
  Server server{.id = id, .seq = state.seq(), .name = name, .owner = user.id};
  server.roles.push_back({common::Uuid::random_v4(), "member", 0, 0, true});
  // front() is the default role pushed just above, so the role has to be added before the first
  // member.
  server.members.push_back({user.id, server.roles.front().id});
  server.channels.push_back({channel_id, channel_name.value_or("general")});
  // The "owner" here is the conversation's own role text, separate from the server's roles;
  // transfer_ownership has to keep it up to date.
  state.conversations.emplace(channel_id, Conversation{.id = channel_id,
                                                        .seq = state.seq(),
                                                        .members = {{user.id, "owner"}},
                                                        .voice_encrypted = server.voice_default,
                                                        .server = id});
  // The move comes last because the conversation above still reads server.voice_default.
  state.servers.emplace(id, std::move(server));
  return no_content();
}

Answer delete_server(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_owner(server, user.id);
  call.node.state.delete_server(server.id);
  return no_content();
}

Answer leave_server(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_server_member(server, user.id);
  // The owner has to hand over or delete the server first; otherwise server.owner would name
  // someone who is not a member.
  if (is_owner(server, user.id)) refuse(403, "owner_cannot_leave");
  call.node.state.remove_from_server(server, user.id);
  return no_content();
}

Answer transfer_ownership(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_owner(server, user.id);
  const Uuid next = fields::uuid(call.json(), "user_id");
  // Ownership goes to an existing member only, so the new owner already has a role in the server.
  if (!member_of(server, next)) refuse(404, "not_found");
  // The roles in the channels' conversations are rewritten while server.owner still names the old
  // owner. The new owner is not added to channels they are not in.
  for (const Channel& channel : server.channels) {
    Conversation* conversation = state.find_conversation(channel.id);
    if (!conversation) continue;
    for (ConversationMember& member : conversation->members) {
      // The order of these two tests matters when the owner transfers to themselves: the first
      // sets "member" and the second puts "owner" back.
      if (member.user == server.owner) member.role = "member";
      if (member.user == next) member.role = "owner";
    }
  }
  // Owner status comes from this field, so neither person's server role is changed by the
  // transfer.
  server.owner = next;
  return no_content();
}

Answer members(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_server_member(server, user.id);
  nlohmann::json list = nlohmann::json::array();
  for (const ServerMember& member : server.members) {
    const User* person = state.find_user(member.user);
    // A member whose account is not found is left out, unlike in the ban and invite lists, which
    // show "?" for a missing name.
    if (!person) continue;
    const Role& role = role_of(server, member);
    list.push_back({{"user_id", person->id.to_string()},
                    {"username", person->username},
                    {"display_name", person->display_name ? nlohmann::json(*person->display_name) : nlohmann::json()},
                    {"roleId", role.id.to_string()},
                    {"roleName", role.name},
                    {"permissions", role.permissions},
                    {"rank", role.rank},
                    {"isOwner", is_owner(server, person->id)}});
  }
  return json_answer(list);
}

Answer add_member(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_right(server, user.id, right::invite);
  User* added = state.find_user(fields::text(call.json(), "username"));
  if (!added) refuse(404, "user_not_found");
  if (active_ban(server, added->id)) refuse(403, "banned");
  // Adding someone who is already a member changes nothing and keeps their role. The channels'
  // conversations are not touched here; add_channel_member does that.
  if (!member_of(server, added->id)) server.members.push_back({added->id, default_role(server).id});
  // Adding the user is also how a join request gets approved, so their pending request is removed.
  std::erase_if(server.join_requests, [&](const JoinRequest& r) { return r.user == added->id; });
  return no_content();
}

Answer my_role(Call& call) {
  User& user = call.user();
  return json_answer({{"authority", authority_json(existing_server(call.node.state, call.uuid(0)), user.id)}});
}

Answer member_role(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_server_member(server, user.id);
  return json_answer({{"authority", authority_json(server, call.uuid(1))}});
}

// Below the owner, a manager only changes members ranked below them, to roles ranked below them.
Answer set_member_role(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_right(server, user.id, right::roles);
  const Uuid target = call.uuid(1);
  ServerMember* member = member_of(server, target);
  if (!member) refuse(404, "not_found");
  // Two separate rank checks are needed: this one covers the member being changed, the one below
  // the role being given. Without the second, a manager could raise a lower member to their own
  // rank or above.
  require_rank_over(server, user.id, target);
  const Uuid role_id = fields::uuid(call.json(), "role_id");
  const auto role = std::find_if(server.roles.begin(), server.roles.end(), [&](const Role& r) { return r.id == role_id; });
  if (role == server.roles.end()) refuse(404, "role_not_found");
  // Equal rank is refused: a manager of rank 50 can hand out rank 49 but not 50. The owner skips
  // the comparison, as their own role may well be of rank 0.
  if (!is_owner(server, user.id) && role->rank >= role_of(server, *member_of(server, user.id)).rank) {
    refuse(403, "insufficient_rank");
  }
  member->role = role->id;
  log_action(state, server, user.id, "role_change", target, role->name);
  return no_content();
}

// A kick, or with "ban=true" a ban (for "ban_duration_secs" seconds, or without end).
Answer remove_member(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_right(server, user.id, right::kick);
  const Uuid target = call.uuid(1);
  if (!state.find_user(target)) refuse(404, "not_found");
  const bool ban = call.query("ban") == "true";
  // A kick needs a member, but a ban may also be set on an account outside the server, to keep it
  // from joining.
  if (!ban && !member_of(server, target)) refuse(404, "not_found");
  require_rank_over(server, user.id, target);
  const auto seconds = call.query_number("ban_duration_secs");
  // A duration without "ban=true" is refused rather than ignored, so a mistaken request does not
  // turn into a plain kick. This stands before the removal so that a bad request changes nothing.
  if (seconds && (!ban || *seconds < 0)) refuse(400, "bad_request", {{"detail", "ban_duration_secs"}});
  state.remove_from_server(server, target);
  if (ban) {
    // One clock reading serves both times, so a ban of 3600 seconds ends exactly one hour after
    // its banned_at.
    const auto now = Clock::now();
    Ban record{.user = target, .banned_at = rfc3339(now)};
    if (seconds) {
      // The end is kept twice: as a time point to compare with the clock and as text to send to
      // clients. Both stay empty for a ban without end.
      record.expires = now + std::chrono::seconds(*seconds);
      record.expires_at = rfc3339(*record.expires);
    }
    // An earlier ban of the same user is replaced, not added to, so a new duration takes the place
    // of the old one even when it is shorter.
    std::erase_if(server.bans, [&](const Ban& b) { return b.user == target; });
    server.bans.push_back(record);
    log_action(state, server, user.id, "ban", target, record.expires_at);
  } else {
    log_action(state, server, user.id, "kick", target);
  }
  return no_content();
}

Answer invites(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_right(server, user.id, right::invite);
  const auto now = Clock::now();
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [id, invite] : server.invites) {
    // Expired and used-up invites are hidden but not erased. With max_uses 5, an invite is listed
    // at use_count 4 and skipped at 5; without a limit or an end, the matching test does not
    // apply.
    if ((invite.expires && *invite.expires <= now) || (invite.max_uses && invite.use_count >= *invite.max_uses)) continue;
    const User* creator = state.find_user(invite.created_by);
    list.push_back({{"invite_id", id.to_string()},
                    {"created_by_username", creator ? creator->username : std::string("?")},
                    {"created_at", invite.created_at},
                    {"expires_at", invite.expires_at ? nlohmann::json(*invite.expires_at) : nlohmann::json()},
                    {"max_uses", invite.max_uses ? nlohmann::json(*invite.max_uses) : nlohmann::json()},
                    {"use_count", invite.use_count}});
  }
  return json_answer(list);
}

Answer create_invite(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  Server& server = existing_server(state, call.uuid(0));
  require_right(server, user.id, right::invite);
  Invite invite = new_invite(call.json(), user.id);
  // The id is copied first because the invite is moved away in the next statement. It is then
  // entered in both maps, which must agree for find_invite to succeed.
  const Uuid id = invite.id;
  server.invites.emplace(id, std::move(invite));
  state.server_invites.emplace(id, server.id);
  return json_answer({{"invite_id", id.to_string()}});
}

// The invite's server, and the invite itself: 400 "invite_invalid" when there is none.
std::pair<Server*, Invite*> find_invite(State& state, const Uuid& id) {
  // The path of an invite link carries no server id, so the server is found through the index
  // first. A miss at any of the three steps ends in the same refusal, so callers get two usable
  // pointers.
  if (const auto found = state.server_invites.find(id); found != state.server_invites.end()) {
    if (Server* server = state.find_server(found->second)) {
      if (const auto invite = server->invites.find(id); invite != server->invites.end()) return {server, &invite->second};
    }
  }
  refuse(400, "invite_invalid");
}

// The invite's maker, or anyone with the invite right on its server.
Answer revoke_invite(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  const auto [server, invite] = find_invite(state, call.uuid(0));
  if (invite->created_by != user.id) require_right(*server, user.id, right::invite);
  // The invite pointer is dead after this erase, which is why the id is taken from the path again.
  // Both entries go together, so the index does not point to an invite that is gone.
  server->invites.erase(call.uuid(0));
  state.server_invites.erase(call.uuid(0));
  return no_content();
}

Answer request_with_invite(Call& call) {
  User& user = call.user();
  State& state = call.node.state;
  const auto [server, invite] = find_invite(state, call.uuid(0));
  if (active_ban(*server, user.id)) refuse(403, "banned");
  // Someone who is already a member gets the same empty success, and no request is filed for them.
  if (!member_of(*server, user.id)) request_to_join(state, *invite, server->join_requests, user.id);
  return no_content();
}

Answer join_requests(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_right(server, user.id, right::invite);
  return json_answer(join_requests_json(call.node.state, server.join_requests));
}

Answer decline_join_request(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_right(server, user.id, right::invite);
  // The second path part is the request's number, not a uuid. Only this server's list is passed
  // on, so a request to another server cannot be declined from here.
  decline(server.join_requests, call.number(1));
  return no_content();
}

Answer set_voice_default(Call& call) {
  User& user = call.user();
  Server& server = existing_server(call.node.state, call.uuid(0));
  require_owner(server, user.id);
  // This does not alter existing channels: create_server copies the default into the first
  // channel's conversation, and create_channel takes the setting from its own request.
  server.voice_default = fields::flag(call.json(), "voiceEncrypted");
  return no_content();
}

}  // namespace servers
}  // namespace

// In the two invite link routes the first placeholder is the invite, so uuid(0) there is not a
// server id as it is in the other patterns.
void add_server_routes(Router& router) {
  router.add("GET", "/v1/servers", servers::my_servers);
  router.add("POST", "/v1/servers", servers::create_server);
  router.add("DELETE", "/v1/servers/{}", servers::delete_server);
  router.add("POST", "/v1/servers/{}/leave", servers::leave_server);
  router.add("PUT", "/v1/servers/{}/owner", servers::transfer_ownership);
  router.add("GET", "/v1/servers/{}/members", servers::members);
  router.add("POST", "/v1/servers/{}/members", servers::add_member);
  router.add("DELETE", "/v1/servers/{}/members/{}", servers::remove_member);
  router.add("GET", "/v1/servers/{}/my_role", servers::my_role);
  router.add("GET", "/v1/servers/{}/members/{}/role", servers::member_role);
  router.add("PATCH", "/v1/servers/{}/members/{}/role", servers::set_member_role);
  router.add("GET", "/v1/servers/{}/invites", servers::invites);
  router.add("POST", "/v1/servers/{}/invites", servers::create_invite);
  router.add("DELETE", "/v1/servers/invites/{}", servers::revoke_invite);
  router.add("POST", "/v1/servers/invites/{}/request", servers::request_with_invite);
  router.add("GET", "/v1/servers/{}/join_requests", servers::join_requests);
  router.add("DELETE", "/v1/servers/{}/join_requests/{}", servers::decline_join_request);
  router.add("PUT", "/v1/servers/{}/voice_default", servers::set_voice_default);
}

}  // namespace tirna::testnode
