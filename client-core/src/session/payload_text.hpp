#pragma once
// What the session reads of a decrypted or outgoing payload: its kind and its own text.

#include <optional>
#include <string>
#include <string_view>

namespace tirna::core::session_detail {

// The string "kind" of a payload that is a JSON object; none for any other text.
std::optional<std::string> payload_kind(std::string_view payload);

// What the author wrote in a payload: the whole of a plain text (or of JSON outside the "tirna."
// family); the own text of a reply; nothing in the family's other payloads, whose file names,
// quotes and forwarded texts are not the author's words.
std::string written_text(std::string_view payload);

}  // namespace tirna::core::session_detail
