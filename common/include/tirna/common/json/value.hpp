#pragma once
// Whole bodies read as generic JSON values, under the same rules as records: nothing but
// whitespace after the value, no byte-order mark, the nesting budget, UTF-8 strings.
//
// Integers written as integers stay exact when they fit (non-negative ones as unsigned 64-bit,
// negative ones as signed 64-bit); every other number becomes a double. Objects keep their keys
// in ascending byte order, and a key given twice keeps its last value.

#include <string_view>

#include <nlohmann/json.hpp>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::common::json {

Result<nlohmann::json> json_value_from_str(std::string_view text);
Result<nlohmann::json> json_value_from_slice(ByteView bytes);

}  // namespace tirna::common::json
