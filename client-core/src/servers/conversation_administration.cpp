/*
 * Carries out member and invite administration for a conversation. Adding or removing a member
 * touches two things, the MLS group and the node's member list, so both run under the session's
 * MLS lock, change the group first and update the list last. Any step that fails ends the call, so
 * the list is not updated after a failed group change. Declining a request and creating an invite
 * leave the group alone and need just a role check and one request.
 */
#include "tirna/core/servers/conversation_administration.hpp"

#include <algorithm>
#include <utility>

#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/groups/commit_with_retry.hpp"
#include "tirna/core/groups/key_packages.hpp"
#include "tirna/core/groups/welcomes.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/servers/gates.hpp"
#include "tirna/core/servers/rank_rules.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/devices.hpp"
#include "tirna/core/session/links.hpp"
#include "tirna/core/wire/members.hpp"

namespace tirna::core {

using platform::async::Task;

namespace {

// The member's role, or none when the node names none: here that is a standing to refuse on, not
// a broken reply, so the reply is read with the optional reader.
Task<common::Result<std::optional<std::string>>> member_role(Session& session, const common::Uuid& conversation_id,
                                                              const common::Uuid& user_id) {
  TIRNA_CO_TRY(auto reply, co_await admin_request(session, "GET",
                                                  "/conversations/" + conversation_id.to_string() + "/members/" +
                                                      user_id.to_string() + "/role",
                                                  std::nullopt));
  // The reply is already parsed JSON, but the reader takes text, so it is dumped and read again to
  // get the reader's checks.
  TIRNA_CO_TRY(auto read, read_member_role(reply.dump()));
  co_return std::move(read.role);
}

}  // namespace

Task<common::Result<void>> add_member(Session& session, const common::Uuid& conversation_id, std::string_view typed) {
  // Resolved before the lock is taken, so a name that cannot be resolved fails without holding up
  // other group work.
  TIRNA_CO_TRY(auto username, resolve_username(session, typed));
  // The lock lives in the coroutine frame until the call ends, so it covers the role check, the
  // claim, the commit, the welcome and the final request.
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  TIRNA_CO_CHECK(co_await require_own_role_at_least(session, conversation_id, kModeratorRole));
  TIRNA_CO_TRY(auto claimed, co_await claim_key_packages_for_group(session, held, conversation_id, username));
  TIRNA_CO_TRY(auto committed, co_await commit_with_retry(session, held, conversation_id,
                                                          add_devices_change(std::move(claimed.key_packages))));
  // The commit can succeed without producing anything to welcome with. The welcome is then
  // skipped, but the member is still posted to the node.
  if (committed) {
    auto welcomed =
        co_await send_welcome(session, claimed.devices, committed->welcome, committed->ratchet_tree, conversation_id);
    if (!welcomed) co_return welcomed;
  }
  // The lambda captures locals by reference, so the request must be awaited here; returning its
  // task would leave those references dangling.
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_conversation_member(api, token, conversation_id, username);
  });
}

Task<common::Result<void>> remove_member(Session& session, const common::Uuid& conversation_id,
                                         const common::Uuid& user_id) {
  TIRNA_CO_TRY(auto held, co_await session.lock_mls());
  TIRNA_CO_TRY(auto own, co_await require_own_role_at_least(session, conversation_id, kModeratorRole));
  // An owner skips the lookup of the target's role. Anyone else, a moderator or above at this
  // point, must also pass check_member_removal for that target.
  if (own != kOwnerRole) {
    TIRNA_CO_TRY(auto target, co_await member_role(session, conversation_id, user_id));
    TIRNA_CO_CHECK(check_member_removal(target));
  }
  TIRNA_CO_TRY(auto members, co_await conversation_member_usernames(session, conversation_id));
  // Device removal works by username while the caller gives an id, so the member list supplies the
  // name. An id not in the list fails here, before the group is touched.
  const auto member = std::ranges::find(members, user_id, &std::pair<common::Uuid, std::string>::first);
  if (member == members.end()) co_return common::fail(common::message_error("core-remove-member-2"));
  TIRNA_CO_CHECK(co_await remove_user_devices(session, held, conversation_id, member->second));
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return delete_conversation_member(api, token, conversation_id, user_id);
  });
}

// Makes no role check of its own and takes no MLS lock, since the group does not change; the
// caller gets the request's result as it is.
Task<common::Result<void>> set_member_role(Session& session, const common::Uuid& conversation_id,
                                           const common::Uuid& user_id, std::string_view role) {
  // Keeps the text in the coroutine frame, so it stays valid while the request is suspended.
  const std::string text(role);
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return patch_conversation_member_role(api, token, conversation_id, user_id, text);
  });
}

Task<common::Result<void>> decline_join_request(Session& session, const common::Uuid& conversation_id,
                                                std::int64_t request_id) {
  TIRNA_CO_CHECK(co_await require_own_role_at_least(session, conversation_id, kModeratorRole));
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return delete_conversation_join_request(api, token, conversation_id, request_id);
  });
}

// The optional limits are taken by value, so the references captured below point into this frame
// and last through the request. The returned id comes from the node.
Task<common::Result<common::Uuid>> create_conversation_invite(Session& session, const common::Uuid& conversation_id,
                                                              std::optional<std::string> expires_at,
                                                              std::optional<std::int32_t> max_uses) {
  TIRNA_CO_CHECK(co_await require_own_role_at_least(session, conversation_id, kModeratorRole));
  co_return co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
    return post_conversation_invite(api, token, conversation_id, expires_at, max_uses);
  });
}

}  // namespace tirna::core
