/*
 * Looks up members, roles, channels and devices in the node's state and turns a broken rule into a
 * refusal. Lookups that return a pointer give null when nothing matches, while the require_ and
 * existing_ forms call refuse and then use what they tested, so they rely on refuse not returning.
 * A conversation is judged by a member's role string, a server by the permission bits and rank of
 * a member's role, and require_conversation_right picks between the two. Results point into the
 * state's own containers, so they must not be kept past a change to those containers.
 */
#include "rules.hpp"

#include <algorithm>

#include "router.hpp"

namespace tirna::testnode {

int role_rank(std::string_view role) {
  if (role == "owner") return 2;
  if (role == "moderator") return 1;
  return 0;
}

ConversationMember* member_of(Conversation& conversation, const Uuid& user) {
  const auto found = std::find_if(conversation.members.begin(), conversation.members.end(),
                                  [&](const ConversationMember& m) { return m.user == user; });
  return found == conversation.members.end() ? nullptr : &*found;
}

ConversationMember& require_member(Conversation& conversation, const Uuid& user) {
  ConversationMember* member = member_of(conversation, user);
  if (!member) refuse(403, "not_member");
  return *member;
}

// Membership is settled first, so an outsider is told "not_member" and only a member can get
// "forbidden". A moderator ranks 1 and passes for rank 1 but not for rank 2; rank 0 asks for
// membership alone.
void require_rank(Conversation& conversation, const Uuid& user, int rank) {
  if (role_rank(require_member(conversation, user).role) < rank) refuse(403, "forbidden");
}

Conversation& existing_conversation(State& state, const Uuid& id) {
  Conversation* found = state.find_conversation(id);
  if (!found) refuse(404, "not_found");
  return *found;
}

Conversation& member_conversation(State& state, const Uuid& id, const Uuid& user) {
  Conversation& found = existing_conversation(state, id);
  require_member(found, user);
  return found;
}

void require_conversation_right(State& state, Conversation& conversation, const Uuid& user, int rank,
                                std::int32_t rights) {
  // Without a server the role string decides and `rights` is ignored. With one, `rank` is ignored,
  // and the user must be in the channel's conversation as well as hold the right on the server.
  if (!conversation.server) return require_rank(conversation, user, rank);
  require_member(conversation, user);
  require_right(existing_server(state, *conversation.server), user, rights);
}

Device& own_active_device(State& state, const User& user, const Uuid& id) {
  const auto found = state.devices.find(id);
  // Ownership is tested before revocation, so another account's revoked device gives the same 404
  // as an unknown id.
  if (found == state.devices.end() || found->second.user != user.id) refuse(404, "not_found");
  if (found->second.revoked) refuse(403, "device_revoked");
  return found->second;
}

ServerMember* member_of(Server& server, const Uuid& user) {
  const auto found = std::find_if(server.members.begin(), server.members.end(),
                                  [&](const ServerMember& m) { return m.user == user; });
  return found == server.members.end() ? nullptr : &*found;
}

const Role& role_of(const Server& server, const ServerMember& member) {
  const auto found = std::find_if(server.roles.begin(), server.roles.end(), [&](const Role& r) { return r.id == member.role; });
  // A member whose role id matches no role of the server is treated as holding the default role.
  return found == server.roles.end() ? default_role(server) : *found;
}

const Role& default_role(const Server& server) {
  // Relies on the server having a role with is_default set; if several have it, the first in the
  // list is used.
  return *std::find_if(server.roles.begin(), server.roles.end(), [](const Role& r) { return r.is_default; });
}

bool is_owner(const Server& server, const Uuid& user) { return server.owner == user; }

bool has_right(Server& server, const Uuid& user, std::int32_t rights) {
  const ServerMember* member = member_of(server, user);
  if (!member) return false;
  // One shared bit is enough: asking for kick and channels (2 | 4 = 6) passes with permissions 4,
  // since 4 & 6 is 4. The owner passes whatever the role holds, but must still be in the member
  // list.
  return is_owner(server, user) || (role_of(server, *member).permissions & rights) != 0;
}

Server& existing_server(State& state, const Uuid& id) {
  Server* found = state.find_server(id);
  if (!found) refuse(404, "not_found");
  return *found;
}

ServerMember& require_server_member(Server& server, const Uuid& user) {
  ServerMember* member = member_of(server, user);
  if (!member) refuse(403, "not_member");
  return *member;
}

void require_right(Server& server, const Uuid& user, std::int32_t rights) {
  // has_right is false for outsiders too, so this call is what gives them "not_member" instead of
  // "forbidden".
  require_server_member(server, user);
  if (!has_right(server, user, rights)) refuse(403, "forbidden");
}

void require_owner(Server& server, const Uuid& user) {
  if (!is_owner(server, user)) refuse(403, "not_owner");
}

void require_rank_over(Server& server, const Uuid& actor, const Uuid& target) {
  // The order matters: the owner cannot be a target, not even of their own action, and only then
  // does being the owner settle the matter for the actor.
  if (is_owner(server, target)) refuse(403, "insufficient_rank");
  if (is_owner(server, actor)) return;
  const ServerMember* target_member = member_of(server, target);
  // Someone who is not a member has no rank to compare with, so the action goes ahead.
  if (!target_member) return;
  const auto own = role_of(server, require_server_member(server, actor)).rank;
  // Equal ranks are refused: 5 against 5 fails, 6 against 5 passes. Members other than the owner
  // therefore cannot act on themselves either.
  if (own <= role_of(server, *target_member).rank) refuse(403, "insufficient_rank");
}

const Ban* active_ban(Server& server, const Uuid& user) {
  const auto now = Clock::now();
  // A ban without an end time stays for good, and one that ends exactly now counts as ended. This
  // changes the list, so a pointer from an earlier call may no longer be valid.
  std::erase_if(server.bans, [&](const Ban& ban) { return ban.expires && *ban.expires <= now; });
  const auto found = std::find_if(server.bans.begin(), server.bans.end(), [&](const Ban& ban) { return ban.user == user; });
  return found == server.bans.end() ? nullptr : &*found;
}

Channel& existing_channel(Server& server, const Uuid& id) {
  const auto found = std::find_if(server.channels.begin(), server.channels.end(), [&](const Channel& c) { return c.id == id; });
  if (found == server.channels.end()) refuse(404, "not_found");
  return *found;
}

User& require_admin(User& user) {
  if (!user.admin) refuse(403, "forbidden");
  return user;
}

}  // namespace tirna::testnode
