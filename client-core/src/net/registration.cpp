/*
 * Returns the fixed text "open" as the default registration value.
 */
#include "tirna/core/net/registration.hpp"

namespace tirna::core {

std::string default_registration() { return "open"; }

}  // namespace tirna::core
