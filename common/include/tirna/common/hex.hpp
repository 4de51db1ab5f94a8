#pragma once
// Byte strings as lower-case hexadecimal text and back.

#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/bytes.hpp"

namespace tirna::common {

// Two lower-case digits per byte, nothing between them.
std::string to_hex(ByteView bytes);

// The bytes spelled by an even number of hexadecimal digits of either case; none otherwise.
std::optional<Bytes> from_hex(std::string_view text);

}  // namespace tirna::common
