#pragma once
// The folder name of one profile: one account on one node.

#include <string>
#include <string_view>

namespace tirna::gui {

// The node address as a host: white space trimmed, every leading "https://", then every leading
// "http://", and every trailing "/" removed.
std::string node_host(std::string_view node_address);

// "<user>@<host>", each part escaped so that no two accounts share a folder: letters and digits
// of any script, "-" (and "." in the host) stay; "_" becomes "__"; every other byte becomes "_"
// and two lower-case hex digits. So "a.b" and "a_b" get different folders, and deleting one
// account's profile never erases another's.
std::string profile_name_for(std::string_view node_address, std::string_view username);

}  // namespace tirna::gui
