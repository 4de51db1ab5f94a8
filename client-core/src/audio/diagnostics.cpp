#include "diagnostics.hpp"

#include <string>

#include "tirna/common/diagnostics.hpp"

namespace tirna::core::audio {

void write_diagnostic(std::string_view line, std::string_view detail) noexcept {
  try {
    std::string text;
    text.reserve(line.size() + detail.size());
    text.append(line).append(detail);
    common::write_diagnostic(text);
  } catch (...) {
    // Without memory for the line, the line is lost, not the operation.
  }
}

}  // namespace tirna::core::audio
