#include "text/format_int.hpp"

namespace tirna::gui {

std::string format_int(std::int32_t value) {
  // Through 64 bits, so the most negative value has an absolute value too.
  const std::int64_t v = value;
  std::string digits = std::to_string(v < 0 ? -v : v);
  return v < 0 ? "-" + digits : digits;
}

}  // namespace tirna::gui
