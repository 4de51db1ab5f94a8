#include "tirna/platform/fluent/resource_error.hpp"

namespace tirna::platform::fluent {

std::string describe(std::span<const ResourceError> errors) {
  std::string text;
  for (const auto& error : errors) {
    if (!text.empty()) text += "; ";
    text += "line " + std::to_string(error.line) + ": " + error.message;
  }
  return text;
}

}  // namespace tirna::platform::fluent
