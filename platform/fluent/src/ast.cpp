/*
 * Finds a message's attribute by id; the first match wins, and none gives null.
 */
#include "tirna/platform/fluent/ast.hpp"

namespace tirna::platform::fluent {

const Pattern* Message::attribute(std::string_view name) const {
  for (const auto& attribute : attributes) {
    if (attribute.id == name) return &attribute.value;
  }
  return nullptr;
}

}  // namespace tirna::platform::fluent
