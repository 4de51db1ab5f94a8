/*
 * Creates invites and keeps the join requests filed through them. The invite and the request list
 * belong to the caller, and they are changed in place without a lock being taken here. Problems
 * are reported by refuse(), which throws before anything has been changed.
 */
#include "invites.hpp"

#include <algorithm>
#include <cstdint>

#include "codec.hpp"
#include "fields.hpp"
#include "router.hpp"

namespace tirna::testnode {

Invite new_invite(const nlohmann::json& body, const Uuid& creator) {
  Invite invite{.id = common::Uuid::random_v4(), .created_by = creator, .created_at = rfc3339(Clock::now())};
  invite.expires_at = fields::optional_text(body, "expires_at");
  if (invite.expires_at) {
    invite.expires = parse_rfc3339(*invite.expires_at);
    if (!invite.expires) fields::bad("expires_at");
  }
  if (const auto uses = fields::optional_integer(body, "max_uses")) {
    // The upper bound keeps the cast below from overflowing.
    if (*uses < 1 || *uses > INT32_MAX) fields::bad("max_uses");
    invite.max_uses = static_cast<std::int32_t>(*uses);
  }
  return invite;
}

void request_to_join(State& state, Invite& invite, std::vector<JoinRequest>& requests, const Uuid& user) {
  // Checked first, so a repeated request neither costs a use nor fails on an expired invite.
  if (std::any_of(requests.begin(), requests.end(), [&](const JoinRequest& r) { return r.user == user; })) return;
  if ((invite.expires && *invite.expires <= Clock::now()) || (invite.max_uses && invite.use_count >= *invite.max_uses)) {
    refuse(400, "invite_invalid");
  }
  // A use is spent when the request is filed: with max_uses 1, the first user raises the count to
  // 1 and the next is refused. decline() does not give it back.
  ++invite.use_count;
  requests.push_back({state.number(), user});
}

nlohmann::json join_requests_json(State& state, const std::vector<JoinRequest>& requests) {
  nlohmann::json list = nlohmann::json::array();
  for (const JoinRequest& request : requests) {
    // A request whose user can't be found is left out of the list.
    if (const User* user = state.find_user(request.user)) {
      list.push_back({{"id", request.id}, {"user_id", user->id.to_string()}, {"username", user->username}});
    }
  }
  return list;
}

void decline(std::vector<JoinRequest>& requests, std::int64_t id) {
  if (!std::erase_if(requests, [&](const JoinRequest& r) { return r.id == id; })) refuse(404, "not_found");
}

}  // namespace tirna::testnode
