/*
 * Builds a file name within a byte limit by shortening its stem.
 */
#include "text/file_name.hpp"

#include "text/utf8_prefix.hpp"

namespace tirna::gui {

std::string fitted_file_name(std::string_view stem, std::string_view ending) {
  if (ending.size() > kLongestFileName) {
    const std::string whole = std::string(stem) + std::string(ending);
    return std::string(utf8_prefix(whole, kLongestFileName));
  }
  // The early return keeps this unsigned subtraction from wrapping; a 4-byte ending leaves 251
  // bytes.
  std::string name(utf8_prefix(stem, kLongestFileName - ending.size()));
  name += ending;
  return name;
}

}  // namespace tirna::gui
