#pragma once
// Conversation member lists, and the session's cache of the display names met in them.

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

struct ConversationMember {
  common::Uuid user_id;
  std::string username;
  std::string role;
  bool operator==(const ConversationMember&) const = default;
};

// The members in the node's order, duplicates kept; their login names are checked against the
// pinned ones and pinned (pin_member_names: a contradicting list fails with NamesContradicted).
// On success every member's display name goes into the cache first (a member without one removes
// the cached name).
platform::async::Task<common::Result<std::vector<ConversationMember>>> conversation_members(
    Session& session, const common::Uuid& conversation_id);

// Sets each user's cached display name, or removes it when the item has none; the batch is applied
// in order under one hold of the cache's mutex.
void cache_display_name(Session& session, std::span<const std::pair<common::Uuid, std::optional<std::string>>> items);

// A copy of the whole cache.
std::unordered_map<common::Uuid, std::string> display_name_cache(const Session& session);

}  // namespace tirna::core
