#include "tirna/core/session/links.hpp"

#include "../net/unicode_space.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/username.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::core {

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

}  // namespace tirna::core
