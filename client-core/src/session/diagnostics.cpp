/*
 * Copies the line to append its line end, then sends both to stderr.
 */
#include "diagnostics.hpp"

#include <cstdio>
#include <string>

namespace tirna::core::session_detail {

void write_diagnostic(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace tirna::core::session_detail
