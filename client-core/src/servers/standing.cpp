/*
 * Ranks conversation roles: owner 2, moderator 1, any other string 0.
 */
#include "tirna/core/servers/standing.hpp"

namespace tirna::core {

int conversation_role_rank(std::string_view role) noexcept {
  if (role == kOwnerRole) return 2;
  if (role == kModeratorRole) return 1;
  return 0;
}

}  // namespace tirna::core
