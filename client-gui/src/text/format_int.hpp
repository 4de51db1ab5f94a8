#pragma once

#include <cstdint>
#include <string>

namespace tirna::gui {

// Decimal digits, "-" before a negative number; no grouping, whatever the language.
std::string format_int(std::int32_t value);

}  // namespace tirna::gui
