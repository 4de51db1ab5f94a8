/*
 * Reads links pasted at login: one function fills the form from them, the other picks those to
 * keep until after sign-in.
 */
#include "login/login_links.hpp"

#include <variant>

#include "tirna/common/link.hpp"
#include "tirna/common/unicode_text.hpp"

namespace tirna::gui {

void parse_login_link(std::string_view invite_link, std::string& node_address, std::string& invite_code) {
  const std::string_view text = common::trim_white_space(invite_link);
  // Comes before the link's kind is checked, so a link that is no invite can still name the node.
  if (auto address = common::web_link_of(text)) node_address = std::move(*address);
  const auto target = common::parse_link(text);
  if (!target) return;
  if (const auto* invite = std::get_if<common::LinkKind::Invite>(&target->kind.value)) invite_code = invite->code;
}

std::optional<std::string> link_to_open_later(std::string_view text) {
  const auto target = common::parse_link(text);
  if (!target || std::holds_alternative<common::LinkKind::Invite>(target->kind.value)) return std::nullopt;
  return std::string(common::trim_white_space(text));
}

}  // namespace tirna::gui
