#pragma once
// Encodings the node reads and writes: standard base64 with padding, RFC 3339 times in UTC, and
// random tokens.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/bytes.hpp"

namespace tirna::testnode {

using Clock = std::chrono::system_clock;

std::string to_base64(common::ByteView bytes);
// Standard alphabet, padding required; none for anything else.
std::optional<common::Bytes> from_base64(std::string_view text);

// "2024-05-06T07:08:09Z".
std::string rfc3339(Clock::time_point time);
// A date and time with "T" (or "t"), optional fractional seconds, and "Z" or a "+hh:mm" offset.
std::optional<Clock::time_point> parse_rfc3339(std::string_view text);

// A whole decimal number and nothing else ("-" allowed for the signed one).
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

// `size` random bytes as lower-case hexadecimal.
std::string random_hex(std::size_t size);

}  // namespace tirna::testnode
