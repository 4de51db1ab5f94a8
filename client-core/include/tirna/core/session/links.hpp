#pragma once
// Small rules of the session that need no node: links into this node, a typed user reference
// made into a local login name, the texts for links that cannot be used, the key-change payload
// test, the local copy of a downloaded file, and lists of names joined by ", ".

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/link.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/wire/file_ref.hpp"

namespace tirna::core {

// The shareable link of `target` on the session's node (its root address, without "/v1").
std::string node_link(const Session& session, const common::LinkKind& target);

// A bare name, a name behind any number of "@", or an address on this node, as the login name
// (trimmed, ASCII lower case); "core-foreign-node" for an address on another node.
common::Result<std::string> resolve_username(const Session& session, std::string_view typed);

std::string not_a_link_text();
std::string other_node_link_text();
std::string node_invite_logged_in_text();

// Whether a decrypted text is a JSON object whose "kind" is "tirna.keychange.v1".
bool is_keychange_payload(std::string_view text);

// The downloaded copy of `file` in the files folder (named from its blob id and key), when it is
// there as a regular file of exactly the reference's size. A blocking call.
std::optional<std::filesystem::path> local_file_path(const Session& session, const FileRef& file);

// The ", "-separated names of `text`, trimmed, empty ones dropped, each one found in
// `replacements` replaced, joined again by ", ".
std::string replace_names_in_list(std::string_view text, const std::map<std::string, std::string, std::less<>>& replacements);

// The pieces of `text` between occurrences of ", ", empty ones included.
std::vector<std::string> split_by_separator(std::string_view text);

}  // namespace tirna::core
