#pragma once
// Diagnostic lines of call audio ("[voice] …", "[room] …"), written through the diagnostics sink
// from their two parts, so that writing one never fails the operation that writes it.

#include <string_view>

namespace tirna::core::audio {

void write_diagnostic(std::string_view line, std::string_view detail = {}) noexcept;

}  // namespace tirna::core::audio
