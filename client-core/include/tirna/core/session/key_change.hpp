#pragma once
// The notice a member's device sends when the account's identity key changed.

#include <string_view>

namespace tirna::core {

// Whether a decrypted text is a JSON object whose "kind" is "tirna.keychange.v1".
bool is_keychange_payload(std::string_view text);

}  // namespace tirna::core
