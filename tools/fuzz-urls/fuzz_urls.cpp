// One fuzz input through every reader of addresses from outside: the browser-rules reader of link
// previews (absolute, relative, hosts, percent-decoding), the node-address reader over Boost.URL,
// the app's own links, and the ICE server addresses of a call. Any crash, sanitizer report or
// broken property below is a finding.
//
// Properties: a browser-rules address written out reads again as itself; a host read again stays
// the same; an app link written again from what was read reads back the same; an ICE address
// keeps its scheme and query. Where both readers take an http(s) address with a plain domain,
// they agree on its host and port: the node-address reader decides where a bearer token may go,
// the other what a preview fetches.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "net/url_parse.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/core/calls/ice.hpp"
#include "tirna/link_preview/url.hpp"
#include "url_encoding.hpp"
#include "url_host.hpp"

namespace {

namespace lp = tirna::link_preview;

void require(bool property) {
  if (!property) std::abort();
}

void check_browser_rules(std::string_view text) {
  static const lp::Url base = *lp::parse_url("https://user:pw@www.site.example:8443/a/b/c.html?q=1#top");
  for (const auto& url : {lp::parse_url(text), lp::parse_url(text, base)}) {
    if (!url) continue;
    const std::string written = url->serialize();
    const auto again = lp::parse_url(written);
    require(again && again->serialize() == written);
  }
  for (const bool special : {true, false}) {
    if (const auto host = lp::parse_host(text, special)) require(lp::parse_host(*host, special) == host);
  }
  require(lp::percent_decode(text).size() <= text.size());
}

// A host both readers must read alike: lower-case ASCII labels, none empty, none an IDNA
// label, the last of letters only (so neither a number nor an IPv4 address).
bool plain_domain(std::string_view host) {
  if (host.empty() || host.ends_with('.')) return false;
  std::string_view last;
  for (std::string_view rest = host;;) {
    const std::size_t dot = rest.find('.');
    last = rest.substr(0, dot);
    if (last.empty() || last.starts_with("xn--")) return false;
    for (const char c : last) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  for (const char c : last) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

void check_node_address(std::string_view text) {
  const auto node = tirna::core::net_detail::parse_url(text);
  if (!node) return;
  const bool web = node->scheme_id() == boost::urls::scheme::http || node->scheme_id() == boost::urls::scheme::https;
  if (!web || !node->has_authority() || !plain_domain(node->encoded_host())) return;
  const std::string_view port = node->port();
  if (port.size() > 5 || (node->has_port() && !port.empty() && std::stoul(std::string(port)) > 65535)) return;
  const auto browser = lp::parse_url(text);
  require(browser && browser->host == std::string(node->encoded_host()));
  const std::uint16_t node_port =
      port.empty() ? (node->scheme_id() == boost::urls::scheme::https ? 443 : 80) : std::stoul(std::string(port));
  require(browser->port_or_default() == node_port);
}

void check_app_link(std::string_view text) {
  using tirna::common::LinkKind;
  (void)tirna::common::link_host(text);
  (void)tirna::common::web_link_of(text);
  (void)tirna::common::local_part(text, "node.example");
  const auto target = tirna::common::parse_link(text);
  if (!target || !target->host || !tirna::common::strip_scheme(tirna::common::trim_white_space(text))) return;
  if (std::holds_alternative<LinkKind::Id>(target->kind.value)) return;
  const auto again = tirna::common::parse_link(tirna::common::link_url("https://" + *target->host, target->kind));
  require(again == target);
}

void check_ice(std::string_view text) {
  const tirna::core::calls::HostLookup lookup = [](std::string, std::string)
      -> tirna::platform::async::Task<std::vector<std::string>> {
    co_return std::vector<std::string>{"2001:db8::7", "192.0.2.7"};
  };
  boost::asio::io_context context;
  std::optional<std::vector<std::string>> texts;
  boost::asio::co_spawn(context, tirna::core::calls::parse_ice_url(std::string(text), lookup),
                        [&](std::exception_ptr error, std::optional<std::vector<std::string>> found) {
                          require(!error);
                          texts = std::move(found);
                        });
  context.run();
  if (!texts) return;
  const std::string_view scheme = text.substr(0, text.find(':') + 1);
  const std::size_t question = text.find('?');
  const std::string_view query = question == std::string_view::npos ? "" : text.substr(question);
  require(!texts->empty() && texts->size() <= 2);
  for (const auto& address : *texts) require(address.starts_with(scheme) && address.ends_with(query));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_browser_rules(text);
  check_node_address(text);
  check_app_link(text);
  check_ice(text);
  return 0;
}
