#pragma once
// Parsing the host of an address: domains through IDNA to their ASCII form, IPv4 addresses in
// every form browsers accept (0x7f.1 is 127.0.0.1), IPv6 literals, and opaque hosts.

#include <optional>
#include <string>
#include <string_view>

namespace tirna::link_preview {

// The serialised host of `input` (still percent-encoded as written); none when it is not a
// valid host. `special` is whether the scheme is special: other schemes have opaque hosts.
std::optional<std::string> parse_host(std::string_view input, bool special);

}  // namespace tirna::link_preview
