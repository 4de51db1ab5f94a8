#pragma once
// A reply body as text: decoded from the charset its Content-Type names.

#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/bytes.hpp"

namespace tirna::core::net_detail {

// Decodes `body` from the charset parameter of `content_type`, UTF-8 when there is none or it
// names no known encoding; a leading byte-order mark selects UTF-8, UTF-16LE or UTF-16BE instead
// and is dropped. Invalid sequences become U+FFFD. The result is UTF-8.
std::string body_text(common::ByteView body, std::optional<std::string_view> content_type);

// `body` read as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(common::ByteView body);

}  // namespace tirna::core::net_detail
