/*
 * Tells public IP addresses from internal ones by comparing their leading bytes with fixed ranges.
 * IPv4 addresses go straight to the IPv4 test. IPv6 addresses in the mapped, NAT64 or 6to4 form
 * are judged by the IPv4 address inside them, and the rest by their own prefix. Nothing here keeps
 * state.
 */
#include <algorithm>
#include <array>
#include <cstdint>

#include "tirna/link_preview/fetch.hpp"

namespace tirna::link_preview {
namespace {

using V4 = boost::asio::ip::address_v4::bytes_type;
using V6 = boost::asio::ip::address_v6::bytes_type;

bool is_public_v4(const V4& ip) {
  const unsigned a = ip[0], b = ip[1], c = ip[2];
  const bool internal = a == 0 || a == 10 || (a == 100 && b >= 64 && b <= 127) || a == 127 ||
                        (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
                        (a == 192 && b == 0 && c == 0) || (a == 192 && b == 0 && c == 2) ||
                        (a == 192 && b == 168) || (a == 198 && (b == 18 || b == 19)) ||
                        (a == 198 && b == 51 && c == 100) || (a == 203 && b == 0 && c == 113) || a >= 224;
  return !internal;
}

V4 v4_at(const V6& ip, std::size_t offset) { return {ip[offset], ip[offset + 1], ip[offset + 2], ip[offset + 3]}; }

bool zero_up_to(const V6& ip, std::size_t end) {
  for (std::size_t i = 0; i < end; ++i) {
    if (ip[i] != 0) return false;
  }
  return true;
}

bool is_public_v6(const V6& ip) {
  const unsigned g = (unsigned{ip[0]} << 8) | ip[1];
  // ::/96 holds :: and ::1 and the deprecated IPv4-compatible form, whose addresses some
  // systems still route as IPv4.
  if (zero_up_to(ip, 12)) return false;
  if (zero_up_to(ip, 10) && ip[10] == 0xFF && ip[11] == 0xFF) return is_public_v4(v4_at(ip, 12));
  // NAT64 (64:ff9b::/96) and 6to4 (2002::/16) reach the IPv4 address they embed.
  const std::array<std::uint8_t, 12> nat64{0x00, 0x64, 0xFF, 0x9B};
  if (std::equal(nat64.begin(), nat64.end(), ip.begin())) return is_public_v4(v4_at(ip, 12));
  // 6to4 puts the IPv4 address right after its 16-bit prefix, so 2002:a00:1:: yields 10.0.0.1.
  if (g == 0x2002) return is_public_v4(v4_at(ip, 2));
  // Each mask keeps just the prefix bits: 0xFD12 & 0xFE00 is 0xFC00, so fd12:: is internal.
  const bool internal = (g & 0xFE00) == 0xFC00 || (g & 0xFFC0) == 0xFE80 || (g & 0xFFC0) == 0xFEC0 || g >= 0xFF00;
  return !internal;
}

}  // namespace

bool is_public_ip(const boost::asio::ip::address& address) {
  return address.is_v4() ? is_public_v4(address.to_v4().to_bytes()) : is_public_v6(address.to_v6().to_bytes());
}

}  // namespace tirna::link_preview
