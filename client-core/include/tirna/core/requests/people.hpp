#pragma once
// Other people as the user sees them, and the user's own public name: blocks, display names,
// and who is typing or present in a conversation.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/wire/members.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// POST /blocks {"username"}.
platform::async::Task<common::Result<void>> post_block(const NodeApi& api, std::string_view token,
                                                       std::string_view username);
// GET /blocks.
platform::async::Task<common::Result<std::vector<BlockedUser>>> get_blocks(const NodeApi& api, std::string_view token);
// DELETE /blocks/{user}.
platform::async::Task<common::Result<void>> delete_block(const NodeApi& api, std::string_view token,
                                                         common::Uuid user_id);

// GET /users/{id}/display_name: none when the user has none.
platform::async::Task<common::Result<std::optional<std::string>>> get_user_display_name(const NodeApi& api,
                                                                                        std::string_view token,
                                                                                        common::Uuid user_id);
// POST /users/display_names {"usernames"}, the names as given: login name to display name for
// the names the node knows one of.
platform::async::Task<common::Result<DisplayNames>> post_display_names(const NodeApi& api, std::string_view token,
                                                                       std::span<const std::string> usernames);
// PUT /users/display_name {"display_name"}, the name as given (the caller tidies it): the name
// the node now keeps, none for no display name.
platform::async::Task<common::Result<std::optional<std::string>>> put_display_name(const NodeApi& api,
                                                                                   std::string_view token,
                                                                                   std::string_view display_name);

// POST /conversations/{id}/typing, without a body.
platform::async::Task<common::Result<void>> post_typing(const NodeApi& api, std::string_view token,
                                                        common::Uuid conversation_id);
// GET /conversations/{id}/typing: the users typing there.
platform::async::Task<common::Result<std::vector<common::Uuid>>> get_typing(const NodeApi& api, std::string_view token,
                                                                            common::Uuid conversation_id);
// GET /conversations/{id}/presence: the users present there.
platform::async::Task<common::Result<std::vector<common::Uuid>>> get_presence(const NodeApi& api,
                                                                              std::string_view token,
                                                                              common::Uuid conversation_id);

}  // namespace tirna::core
