#pragma once
// Diagnostic lines that no user sees: one line on standard error each, in Russian, behind the
// area's tag in square brackets.

#include <string_view>

namespace tirna::core::session_detail {

// Writes `line` and a line end in one call, so lines of concurrent tasks do not interleave.
void write_diagnostic(std::string_view line);

}  // namespace tirna::core::session_detail
