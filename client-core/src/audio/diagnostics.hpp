#pragma once
// Diagnostic lines of call audio ("[voice] …", "[room] …") on the standard error stream, written
// as one line from its two parts without building a string, so that writing one never fails
// the operation that writes it.

#include <string_view>

namespace tirna::core::audio {

void write_diagnostic(std::string_view line, std::string_view detail = {}) noexcept;

}  // namespace tirna::core::audio
