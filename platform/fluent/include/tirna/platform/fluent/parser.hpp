#pragma once
// Reading Fluent source text into a Resource.

#include <expected>
#include <string_view>
#include <vector>

#include "tirna/platform/fluent/ast.hpp"
#include "tirna/platform/fluent/resource_error.hpp"

namespace tirna::platform::fluent {

// The resource, or every syntax error found in it (the parser skips a broken entry and goes on,
// so one call reports all of them). Terms and function calls are not supported and are
// reported as errors.
std::expected<Resource, std::vector<ResourceError>> parse_resource(std::string_view source);

}  // namespace tirna::platform::fluent
