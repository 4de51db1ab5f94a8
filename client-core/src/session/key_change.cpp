/*
 * Tells a key-change notice from other message text by its payload kind.
 */
#include "tirna/core/session/key_change.hpp"

#include "payload_text.hpp"

namespace tirna::core {

bool is_keychange_payload(std::string_view text) { return session_detail::payload_kind(text) == "tirna.keychange.v1"; }

}  // namespace tirna::core
