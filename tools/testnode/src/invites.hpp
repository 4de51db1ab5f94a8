#pragma once
// Invite links and join requests, alike for conversations and servers.

#include <vector>

#include <nlohmann/json.hpp>

#include "state.hpp"

namespace tirna::testnode {

// An invite from a body with "expires_at" (RFC 3339 text or null) and "max_uses" (at least 1,
// or null).
Invite new_invite(const nlohmann::json& body, const Uuid& creator);

// Files a join request of `user` through `invite`, unless one is pending already: 400
// "invite_invalid" once the invite has expired or is used up.
void request_to_join(State& state, Invite& invite, std::vector<JoinRequest>& requests, const Uuid& user);

nlohmann::json join_requests_json(State& state, const std::vector<JoinRequest>& requests);
// Declines request `id`: 404 when there is none.
void decline(std::vector<JoinRequest>& requests, std::int64_t id);

}  // namespace tirna::testnode
