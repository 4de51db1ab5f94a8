#pragma once
// Links pasted on the login screen: what they tell the form, and which are kept to be opened once
// the user has signed in.

#include <optional>
#include <string>
#include <string_view>

namespace tirna::gui {

// A link naming a node fills `node_address` ("http://host" for an http link, else "https://host");
// a node invite also fills `invite_code`. Text that is no link changes nothing.
void parse_login_link(std::string_view invite_link, std::string& node_address, std::string& invite_code);

// The trimmed link when it is one to open after sign-in; none for no link and for a node invite,
// which the form itself uses.
std::optional<std::string> link_to_open_later(std::string_view text);

}  // namespace tirna::gui
