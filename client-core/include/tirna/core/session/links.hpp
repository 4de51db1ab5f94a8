#pragma once
// Links into this node and the user references typed in the window, made into local login
// names; the texts for links that cannot be used. Rules only: nothing here asks the node.

#include <string>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/common/link.hpp"
#include "tirna/core/session/session.hpp"

namespace tirna::core {

// The shareable link of `target` on the session's node (its root address, without "/v1").
std::string node_link(const Session& session, const common::LinkKind& target);

// A bare name, a name behind any number of "@", or an address on this node, as the login name
// (trimmed, ASCII lower case); "core-foreign-node" for an address on another node.
common::Result<std::string> resolve_username(const Session& session, std::string_view typed);

std::string not_a_link_text();
std::string other_node_link_text();
std::string node_invite_logged_in_text();

}  // namespace tirna::core
