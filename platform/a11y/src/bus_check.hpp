#pragma once
// Whether this session has an accessibility bus, asked without starting a session bus where
// there is none.

#include <string>

#include "tirna/common/error.hpp"

namespace tirna::platform::a11y {

// The reason there is none, as an error.
common::Result<void> find_accessibility_bus();

}  // namespace tirna::platform::a11y
