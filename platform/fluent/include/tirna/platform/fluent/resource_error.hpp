#pragma once
// A fault in the text of a Fluent resource: a syntax error, or an id a bundle already holds.

#include <cstddef>
#include <span>
#include <string>

namespace tirna::platform::fluent {

struct ResourceError {
  std::size_t line = 0;  // 1-based, in the resource's text
  std::string message;
};

// "line 3: expected \"=\"; line 9: ...", for diagnostics.
std::string describe(std::span<const ResourceError> errors);

}  // namespace tirna::platform::fluent
