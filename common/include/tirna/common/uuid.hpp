#pragma once
// A 16-byte UUID: read from any of its four accepted text forms, written hyphenated in lower case.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tirna::common {

class Uuid {
 public:
  using Octets = std::array<std::uint8_t, 16>;

  // The nil UUID (all zero bytes).
  constexpr Uuid() noexcept = default;
  constexpr explicit Uuid(const Octets& octets) noexcept : octets_(octets) {}

  // Reads 32 hexadecimal digits, the 8-4-4-4-12 hyphenated form (36 characters), that form in
  // braces (38), or that form behind "urn:uuid:" in any letter case (45). Digits in either case.
  // Anything else gives none.
  static std::optional<Uuid> parse(std::string_view text) noexcept;

  // A random version-4 UUID.
  static Uuid random_v4() noexcept;

  const Octets& octets() const noexcept { return octets_; }

  // The hyphenated form in lower case, e.g. 67e55044-10b1-426f-9247-bb680e5fe0c8.
  std::string to_string() const;

  friend constexpr auto operator<=>(const Uuid&, const Uuid&) noexcept = default;

 private:
  Octets octets_{};
};

}  // namespace tirna::common

template <>
struct std::hash<tirna::common::Uuid> {
  std::size_t operator()(const tirna::common::Uuid& uuid) const noexcept {
    std::size_t h = 0;
    for (auto octet : uuid.octets()) h = h * 131 + octet;
    return h;
  }
};
