/*
 * Derives the event socket's address from the API base by rewriting the scheme as text, appending
 * the path, and splitting the parsed result into the fields needed to connect. Parse, host, scheme
 * and port are checked in that order, so the first problem found decides the error.
 */
#include "ws_address.hpp"

#include <boost/url/scheme.hpp>

#include "tirna/common/ascii_case.hpp"
#include "tirna/common/message_error.hpp"
#include "url_parse.hpp"

namespace tirna::core::net_detail {

namespace {

// Replaces the first occurrence of `from` (ASCII case ignored) by `to`.
void replace_first(std::string& text, std::string_view from, std::string_view to) {
  // Adding on the left avoids an unsigned subtraction that would wrap when the text is shorter
  // than the pattern.
  for (std::size_t at = 0; at + from.size() <= text.size(); ++at) {
    bool same = true;
    // Only the text is lowered, so the pattern must be given in lower case.
    for (std::size_t i = 0; i < from.size() && same; ++i) same = common::ascii_lower(text[at + i]) == from[i];
    if (same) {
      text.replace(at, from.size(), to);
      return;
    }
  }
}

}  // namespace

common::Result<WsAddress> ws_address(std::string_view api_base) {
  WsAddress out;
  out.url = std::string(api_base);
  replace_first(out.url, "http://", "ws://");
  replace_first(out.url, "https://", "wss://");
  out.url += "/ws";

  auto parsed = net_detail::parse_url(out.url);
  if (!parsed) {
    return common::fail(common::message_over("core-connect-ws-1", common::Error(parsed.error().message())));
  }
  const boost::urls::url_view& url = *parsed;
  if (!url.has_authority() || url.encoded_host().empty()) return common::fail(common::message_error("core-connect-ws-2"));
  if (url.scheme_id() != boost::urls::scheme::ws && url.scheme_id() != boost::urls::scheme::wss) {
    return common::fail(common::message_error("core-connect-ws-3", {{"scheme", std::string(url.scheme())}}));
  }
  out.tls = url.scheme_id() == boost::urls::scheme::wss;
  out.named_host = url.host_type() == boost::urls::host_type::name;
  // The brackets of an IPv6 literal are removed here but stay in host_header.
  out.host = out.named_host ? std::string(url.encoded_host()) : std::string(url.host_address());
  out.port = url.has_port() ? url.port_number() : (out.tls ? 443 : 80);
  // Boost.URL also reports 0 for a port too large for 16 bits, such as 70000, so this refuses both
  // that and a literal 0.
  if (url.has_port() && out.port == 0) return common::fail("invalid port \"" + std::string(url.port()) + "\"");
  out.host_header = std::string(url.encoded_host_and_port());
  out.target = std::string(url.encoded_target());
  if (out.target.empty()) out.target = "/";
  return out;
}

}  // namespace tirna::core::net_detail
