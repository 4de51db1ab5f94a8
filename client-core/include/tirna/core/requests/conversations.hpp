#pragma once
// Conversation and member requests: creating a conversation, the account's conversations and
// role, members and their roles, invites and join requests, mass-mention checks and moderated
// deletions. The node enforces membership and roles; its refusals come back through the status
// check.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/wire/members.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// POST /conversations {"conversation_id", "member_usernames", "voice_encrypted"}.
platform::async::Task<common::Result<void>> post_conversation(const NodeApi& api, std::string_view token,
                                                              common::Uuid conversation_id,
                                                              std::span<const std::string> member_usernames,
                                                              bool voice_encrypted);
// GET /conversations/mine: the ids in the node's order.
platform::async::Task<common::Result<std::vector<common::Uuid>>> get_my_conversations(const NodeApi& api,
                                                                                      std::string_view token);
// GET /conversations/{id}/my_role: the role as the node wrote it; none when absent or null.
platform::async::Task<common::Result<std::optional<std::string>>> get_conversation_my_role(
    const NodeApi& api, std::string_view token, common::Uuid conversation_id);

// GET /conversations/{id}/members.
platform::async::Task<common::Result<std::vector<MemberWithRole>>> get_conversation_members(
    const NodeApi& api, std::string_view token, common::Uuid conversation_id);
// The members as (user id, login name) pairs, in the node's order.
platform::async::Task<common::Result<std::vector<std::pair<common::Uuid, std::string>>>> get_member_list(
    const NodeApi& api, std::string_view token, common::Uuid conversation_id);
// POST /conversations/{id}/members {"username"}.
platform::async::Task<common::Result<void>> post_conversation_member(const NodeApi& api, std::string_view token,
                                                                     common::Uuid conversation_id,
                                                                     std::string_view username);
// GET /conversations/{id}/members/{user}/role: the member's role; a reply without one is a
// decoding error.
platform::async::Task<common::Result<std::string>> get_conversation_member_role(const NodeApi& api,
                                                                                std::string_view token,
                                                                                common::Uuid conversation_id,
                                                                                common::Uuid user_id);
// DELETE /conversations/{id}/members/{user}.
platform::async::Task<common::Result<void>> delete_conversation_member(const NodeApi& api, std::string_view token,
                                                                       common::Uuid conversation_id,
                                                                       common::Uuid user_id);
// PATCH /conversations/{id}/members/{user}/role {"role"}.
platform::async::Task<common::Result<void>> patch_conversation_member_role(const NodeApi& api, std::string_view token,
                                                                           common::Uuid conversation_id,
                                                                           common::Uuid user_id, std::string_view role);

// POST /conversations/{id}/invites {"expires_at", "max_uses"} (null when not given): the new
// invite's id.
platform::async::Task<common::Result<common::Uuid>> post_conversation_invite(const NodeApi& api, std::string_view token,
                                                                             common::Uuid conversation_id,
                                                                             std::optional<std::string_view> expires_at,
                                                                             std::optional<std::int32_t> max_uses);
// POST /conversations/invites/{invite}/request, without a body.
platform::async::Task<common::Result<void>> post_conversation_invite_request(const NodeApi& api, std::string_view token,
                                                                             common::Uuid invite_id);
// GET /conversations/{id}/join_requests.
platform::async::Task<common::Result<std::vector<JoinRequest>>> get_conversation_join_requests(
    const NodeApi& api, std::string_view token, common::Uuid conversation_id);
// DELETE /conversations/{id}/join_requests/{request}.
platform::async::Task<common::Result<void>> delete_conversation_join_request(const NodeApi& api, std::string_view token,
                                                                             common::Uuid conversation_id,
                                                                             std::int64_t request_id);

// GET /conversations/{id}/mass_mention?sender={user}.
platform::async::Task<common::Result<MassMentionCheck>> get_mass_mention(const NodeApi& api, std::string_view token,
                                                                         common::Uuid conversation_id,
                                                                         common::Uuid sender);
// GET /conversations/{id}/moderated_deletes: the ids of messages moderators deleted.
platform::async::Task<common::Result<std::vector<std::int64_t>>> get_moderated_deletes(const NodeApi& api,
                                                                                       std::string_view token,
                                                                                       common::Uuid conversation_id);

}  // namespace tirna::core
