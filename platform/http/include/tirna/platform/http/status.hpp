#pragma once
// Standard reason phrases of HTTP status codes.

#include <cstdint>
#include <string>
#include <string_view>

namespace tirna::platform::http {

// "Not Found" for 404; "<unknown status code>" for a code without a registered phrase.
std::string_view reason_phrase(std::uint16_t status) noexcept;

// The code, a space and its reason phrase, as in "404 Not Found".
std::string status_text(std::uint16_t status);

}  // namespace tirna::platform::http
