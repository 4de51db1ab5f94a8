#pragma once
// What a member may do: a conversation role ranked owner above moderator above member, and a
// server role's rights as a 32-bit set (signed on the wire, so bit 31 reads as a negative number).

#include <cstdint>
#include <string_view>

namespace tirna::core {

inline constexpr std::string_view kOwnerRole = "owner";
inline constexpr std::string_view kModeratorRole = "moderator";

// 2 for exactly "owner", 1 for exactly "moderator", 0 for any other text (the match is whole
// and case-sensitive: "Moderator" and "owner " rank 0).
int conversation_role_rank(std::string_view role) noexcept;

struct ServerPermissions {
  std::uint32_t bits = 0;

  static constexpr ServerPermissions from_wire(std::int32_t value) noexcept {
    return {static_cast<std::uint32_t>(value)};
  }
  constexpr std::int32_t wire() const noexcept { return static_cast<std::int32_t>(bits); }
  // Whether any bit of `required` is set here.
  constexpr bool any_of(ServerPermissions required) const noexcept { return (bits & required.bits) != 0; }
  // Whether every bit of `other` is set here.
  constexpr bool contains(ServerPermissions other) const noexcept { return (other.bits & ~bits) == 0; }
  friend constexpr bool operator==(ServerPermissions, ServerPermissions) = default;
};

namespace permission {
inline constexpr ServerPermissions invite{1};
inline constexpr ServerPermissions kick{2};
inline constexpr ServerPermissions channels{4};
inline constexpr ServerPermissions roles{8};
inline constexpr ServerPermissions messages{16};
inline constexpr ServerPermissions mention_everyone{32};
}  // namespace permission

}  // namespace tirna::core
