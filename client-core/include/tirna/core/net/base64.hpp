#pragma once
// Byte strings as the node writes them in JSON: standard base64 with padding.

#include <string>
#include <string_view>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::core {

// Standard base64 of `bytes`, always padded.
std::string to_b64(common::ByteView bytes);

// The bytes that `text` encodes, in canonical form only (alphabet A-Z, a-z, 0-9, + and /; padding
// present and correct; unused low bits zero; no white space), or the message "core-from-b64-1".
common::Result<common::Bytes> from_b64(std::string_view text);

}  // namespace tirna::core
