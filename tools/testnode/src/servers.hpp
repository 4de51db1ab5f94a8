#pragma once
// Pieces the server routes share: how a member's standing is written, the moderation log, and
// channel membership.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "state.hpp"

namespace tirna::testnode {

// {"isOwner", "roleId", "roleName", "permissions", "rank"} of a member, null for anyone else.
nlohmann::json authority_json(Server& server, const Uuid& user);

void log_action(State& state, Server& server, const Uuid& actor, std::string action, std::optional<Uuid> target,
                std::optional<std::string> detail = std::nullopt);

// Makes `user` a member of the channel's conversation ("owner" for the server's owner).
void join_channel(State& state, const Server& server, const Channel& channel, const Uuid& user);

}  // namespace tirna::testnode
