#include "diagnostics.hpp"

#include <cstdio>

namespace tirna::core::audio {

void write_diagnostic(std::string_view line, std::string_view detail) noexcept {
  std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(line.size()), line.data(), static_cast<int>(detail.size()),
               detail.data());
}

}  // namespace tirna::core::audio
