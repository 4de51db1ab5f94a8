#pragma once

#include <string>

#include "tirna/platform/fluent/ast.hpp"

namespace tirna::platform::fluent {

// The shortest text that reads back as the same double, in plain decimal notation without
// grouping (3, not 3.0; 0.1; 1000000), padded with zeros to the number's fraction digits.
std::string format_number(const Number& number);

}  // namespace tirna::platform::fluent
