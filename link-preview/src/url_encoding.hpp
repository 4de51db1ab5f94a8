#pragma once
// Percent-encoding of address parts: which bytes each part must encode, and decoding.

#include <string>
#include <string_view>

namespace tirna::link_preview {

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Appends `byte`, percent-encoded when `set` holds it. Bytes of non-ASCII characters are
// always encoded, one by one, which is the UTF-8 percent-encoding of the character.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);

std::string percent_decode(std::string_view text);

}  // namespace tirna::link_preview
