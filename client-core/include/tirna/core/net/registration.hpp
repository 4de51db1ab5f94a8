#pragma once
// How a node admits new accounts when its description does not say.

#include <string>

namespace tirna::core {

// "open".
std::string default_registration();

}  // namespace tirna::core
