#pragma once
// Whether the camera is replaced by its test pattern, which the tests and demos ask for.

#include <cstdlib>
#include <string_view>

namespace tirna::gui {

inline bool test_pattern_asked() {
  const char* value = std::getenv("TIRNA_VIDEO_TEST_PATTERN");
  return value && std::string_view(value) == "1";
}

}  // namespace tirna::gui
