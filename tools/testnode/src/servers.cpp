/*
 * Describes a member's standing as JSON, appends to a server's moderation log and adds users to
 * channel conversations. The functions work directly on the shared state and take no lock, so the
 * caller must hold the state's mutex.
 */
#include "servers.hpp"

#include "codec.hpp"
#include "rules.hpp"

namespace tirna::testnode {

nlohmann::json authority_json(Server& server, const Uuid& user) {
  const ServerMember* member = member_of(server, user);
  if (!member) return nullptr;
  const Role& role = role_of(server, *member);
  // The owner's permissions and rank are those of the role, not raised; a reader has to look at
  // isOwner as well.
  return {{"isOwner", is_owner(server, user)},
          {"roleId", role.id.to_string()},
          {"roleName", role.name},
          {"permissions", role.permissions},
          {"rank", role.rank}};
}

void log_action(State& state, Server& server, const Uuid& actor, std::string action, std::optional<Uuid> target,
                std::optional<std::string> detail) {
  const User* by = state.find_user(actor);
  const User* on = target ? state.find_user(*target) : nullptr;
  // Names are stored as text, so an entry stays readable after the account is gone. An unknown
  // actor becomes "?", an unknown target is left empty.
  server.mod_log.push_back({by ? by->username : std::string("?"), std::move(action),
                            on ? std::optional<std::string>(on->username) : std::nullopt, std::move(detail),
                            rfc3339(Clock::now())});
}

void join_channel(State& state, const Server& server, const Channel& channel, const Uuid& user) {
  Conversation* conversation = state.find_conversation(channel.id);
  // Joining twice changes nothing, which keeps each user in the member list once.
  if (!conversation || member_of(*conversation, user)) return;
  conversation->members.push_back({user, is_owner(server, user) ? "owner" : "member"});
}

}  // namespace tirna::testnode
