/*
 * Turns typed names, link targets and file references into what the session's own node and folder
 * give for them. A link starts from the node's address without its API suffix, and a typed
 * username must belong to this server name before it is normalised. Lists of names are split,
 * trimmed, swapped and joined again with one separator.
 */
#include "tirna/core/session/links.hpp"

#include "../net/unicode_space.hpp"
#include "payload_text.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/username.hpp"
#include "tirna/core/files/local_copy.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::core {

namespace {

constexpr std::string_view kSeparator = ", ";

}  // namespace

std::string node_link(const Session& session, const common::LinkKind& target) {
  return common::link_url(strip_api_suffix(session.api()), target);
}

common::Result<std::string> resolve_username(const Session& session, std::string_view typed) {
  std::string_view rest = net_detail::trim_unicode_space(typed);
  while (rest.starts_with('@')) rest.remove_prefix(1);
  auto local = common::local_part(rest, session.server_name());
  if (!local) return common::fail(common::message_error("core-foreign-node"));
  return common::normalize_username(*local);
}

std::string not_a_link_text() { return std::string(i18n::tr("core-not-a-link")); }
std::string other_node_link_text() { return std::string(i18n::tr("core-other-node-link")); }
std::string node_invite_logged_in_text() { return std::string(i18n::tr("core-node-invite-logged-in")); }

bool is_keychange_payload(std::string_view text) { return session_detail::payload_kind(text) == "tirna.keychange.v1"; }

std::optional<std::filesystem::path> local_file_path(const Session& session, const FileRef& file) {
  return existing_local_copy(session.files_dir(), file);
}

std::string replace_names_in_list(std::string_view text,
                                  const std::map<std::string, std::string, std::less<>>& replacements) {
  std::string joined;
  for (const std::string& piece : split_by_separator(text)) {
    const std::string_view name = net_detail::trim_unicode_space(piece);
    // Empty pieces vanish: "bob, , anna" with bob mapped to Rob gives "Rob, anna".
    if (name.empty()) continue;
    const auto replaced = replacements.find(name);
    if (!joined.empty()) joined += kSeparator;
    // Both branches are views, into the map or into piece, and += copies the text while piece is
    // still alive.
    joined += replaced != replacements.end() ? std::string_view(replaced->second) : name;
  }
  return joined;
}

std::vector<std::string> split_by_separator(std::string_view text) {
  std::vector<std::string> pieces;
  for (;;) {
    const auto at = text.find(kSeparator);
    // With no separator left, at is npos and substr takes the whole rest, so empty text yields one
    // empty piece.
    pieces.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + kSeparator.size());
  }
}

}  // namespace tirna::core
