#pragma once
// Extensions (RFC 9420 section 13): a type and opaque data, carried in lists.

#include <cstdint>
#include <vector>

#include "tirna/platform/mls/codec.hpp"

namespace tirna::platform::mls {

inline constexpr std::uint16_t extension_application_id = 0x0001;
inline constexpr std::uint16_t extension_ratchet_tree = 0x0002;
inline constexpr std::uint16_t extension_required_capabilities = 0x0003;
inline constexpr std::uint16_t extension_external_pub = 0x0004;
inline constexpr std::uint16_t extension_external_senders = 0x0005;

struct Extension {
  std::uint16_t type = 0;
  Bytes data;
  friend bool operator==(const Extension&, const Extension&) = default;
};

using Extensions = std::vector<Extension>;

void write_extensions(Writer& w, const Extensions& extensions);
// Refuses a list that names one extension type twice.
Extensions read_extensions(Reader& r);
// The extension of `type` in the list, or null.
const Extension* find_extension(const Extensions& extensions, std::uint16_t type);

}  // namespace tirna::platform::mls
