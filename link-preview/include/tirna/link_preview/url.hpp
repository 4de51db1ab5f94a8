#pragma once
// Web addresses parsed, joined and written out as browsers do (the WHATWG URL rules), so that
// a preview names and fetches exactly the address a browser would open.
//
// Only what link previews need is covered: absolute and relative addresses of any scheme,
// IDNA host names, IPv4 and IPv6 hosts, ports and dot segments. File addresses parse, but
// without the Windows drive-letter rules, since they are never fetched.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirna::link_preview {

struct Url {
  std::string scheme;  // ASCII lower case, without ":"
  std::string username;
  std::string password;
  // Serialised host: an ASCII lower-case domain, a dotted IPv4 address, an IPv6 address in
  // brackets, or the opaque host of a non-special scheme (possibly empty). None without "//".
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::vector<std::string> path;      // segments, unless the path is opaque
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // http, https, ws, wss, ftp and file, which have hosts and hierarchical paths.
  bool is_special() const noexcept;
  // The explicit port, else the scheme's default port, else none.
  std::optional<std::uint16_t> port_or_default() const noexcept;
  // The address's normalised text.
  std::string serialize() const;
};

// Parses an absolute address; none when it is not one.
std::optional<Url> parse_url(std::string_view input);
// Parses `input` relative to `base`; an absolute `input` stands alone.
std::optional<Url> parse_url(std::string_view input, const Url& base);

}  // namespace tirna::link_preview
