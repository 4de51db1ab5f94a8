/*
 * Sends the text and its newline to stderr in one fwrite call.
 */
#include "diagnostics.hpp"

#include <cstdio>
#include <string>

namespace tirna::core::video::detail {

void write_diagnostic(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace tirna::core::video::detail
