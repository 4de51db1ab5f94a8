/*
 * Writes each byte as two lower-case digits, high half first, and reads such pairs back.
 */
#include "tirna/common/hex.hpp"

#include "tirna/common/hex_digits.hpp"

namespace tirna::common {

std::string to_hex(ByteView bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    hex.push_back(kLowerHexDigits[byte >> 4]);
    hex.push_back(kLowerHexDigits[byte & 0x0f]);
  }
  return hex;
}

std::optional<Bytes> from_hex(std::string_view text) {
  // Half a byte can't be read, so an odd length gives none, while empty text gives empty bytes.
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit_value(text[i]);
    const int low = hex_digit_value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "1f" this is 1 << 4 | 15, that is 31.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

}  // namespace tirna::common
