#pragma once
// Who may do what: conversation roles, server rights and ranks. Each require_* refuses with 403
// ("not_member", "forbidden", "not_owner") when the rule does not hold.

#include <cstdint>
#include <string_view>

#include "state.hpp"

namespace tirna::testnode {

// The server rights, as a role's bit set.
namespace right {
inline constexpr std::int32_t invite = 1;
inline constexpr std::int32_t kick = 2;
inline constexpr std::int32_t channels = 4;
inline constexpr std::int32_t roles = 8;
inline constexpr std::int32_t messages = 16;
inline constexpr std::int32_t mention_everyone = 32;
inline constexpr std::int32_t all = 63;
}  // namespace right

// "owner" 2, "moderator" 1, anything else 0.
int role_rank(std::string_view role);

ConversationMember* member_of(Conversation& conversation, const Uuid& user);
ConversationMember& require_member(Conversation& conversation, const Uuid& user);
// A member whose role ranks at least `rank`.
void require_rank(Conversation& conversation, const Uuid& user, int rank);
// The conversation, or 404 "not_found".
Conversation& existing_conversation(State& state, const Uuid& id);
// The conversation, of which `user` must be a member.
Conversation& member_conversation(State& state, const Uuid& id, const Uuid& user);
// For a server channel, `right` on its server; for any other conversation, a role of `rank`.
void require_conversation_right(State& state, Conversation& conversation, const Uuid& user, int rank,
                                std::int32_t right);

// A device of `user` that still may act: 404 for another account's or an unknown device, 403
// "device_revoked" for a disconnected one.
Device& own_active_device(State& state, const User& user, const Uuid& id);

ServerMember* member_of(Server& server, const Uuid& user);
const Role& role_of(const Server& server, const ServerMember& member);
const Role& default_role(const Server& server);
bool is_owner(const Server& server, const Uuid& user);
// The owner, or a member whose role holds any of `rights`.
bool has_right(Server& server, const Uuid& user, std::int32_t rights);
Server& existing_server(State& state, const Uuid& id);
ServerMember& require_server_member(Server& server, const Uuid& user);
void require_right(Server& server, const Uuid& user, std::int32_t rights);
void require_owner(Server& server, const Uuid& user);
// Someone who is not the owner acts on `target`: refused unless the actor's rank is above the
// target's and the target is not the owner (403 "insufficient_rank").
void require_rank_over(Server& server, const Uuid& actor, const Uuid& target);
// The server's ban of `user` that has not ended yet (ended bans are dropped on the way).
const Ban* active_ban(Server& server, const Uuid& user);
Channel& existing_channel(Server& server, const Uuid& id);
// The caller of a node administration route (403 "forbidden" for anyone else).
User& require_admin(User& user);

}  // namespace tirna::testnode
