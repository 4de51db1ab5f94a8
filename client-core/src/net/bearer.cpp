/*
 * Keeps the bearer token off unencrypted links to other machines. TLS schemes pass for any host,
 * plain http and ws only for a loopback host. add_bearer runs the check before it touches the
 * headers, and other code can call the check alone before opening a connection.
 */
#include "tirna/core/net/bearer.hpp"

#include <boost/url/scheme.hpp>
#include <string>

#include "tirna/common/message_error.hpp"
#include "url_parse.hpp"

namespace tirna::core {

namespace {

bool is_loopback_host(const boost::urls::url_view& url) {
  switch (url.host_type()) {
    case boost::urls::host_type::ipv4: return url.host_ipv4_address().is_loopback();
    case boost::urls::host_type::ipv6: return url.host_ipv6_address().is_loopback();
    // Names are not resolved: only "localhost", in any letter case, counts, even if another name
    // would lead to this machine.
    case boost::urls::host_type::name: {
      std::string host = url.host();
      for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      return host == "localhost";
    }
    default: return false;
  }
}

bool is_plain_scheme(const boost::urls::url_view& url) {
  return url.scheme_id() == boost::urls::scheme::http || url.scheme_id() == boost::urls::scheme::ws;
}

bool is_tls_scheme(const boost::urls::url_view& url) {
  return url.scheme_id() == boost::urls::scheme::https || url.scheme_id() == boost::urls::scheme::wss;
}

}  // namespace

common::Result<void> check_token_transport(std::string_view url) {
  auto parsed = net_detail::parse_url(url);
  // A URL that does not parse, or has any other scheme, falls through to the refusal.
  if (parsed && (is_tls_scheme(*parsed) || (is_plain_scheme(*parsed) && is_loopback_host(*parsed)))) return {};
  return common::fail(common::message_error("core-check-token-transport-1"));
}

common::Result<void> add_bearer(platform::http::Request& request, std::string_view token) {
  if (auto allowed = check_token_transport(request.url); !allowed) return allowed;
  request.headers.set("Authorization", "Bearer " + std::string(token), true);
  return {};
}

}  // namespace tirna::core
