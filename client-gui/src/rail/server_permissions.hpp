#pragma once
// A role's rights as the short text the server settings show.

#include <cstdint>
#include <string>

namespace tirna::gui {

// The words of the set bits (invite, kick, channels, roles, messages, @everyone) joined by ", ";
// "no rights" when none of them is set.
std::string format_server_permissions(std::uint32_t permissions);

}  // namespace tirna::gui
