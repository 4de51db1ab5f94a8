#pragma once
// Opening a file or an address with the user's default application.

#include <string_view>

#include "tirna/common/error.hpp"

namespace tirna::platform::desktop {

// Starts xdg-open with `target` as its one argument (a target beginning with "-" is passed as
// "./target", so it is never read as an option) and returns without waiting for it.
common::Result<void> open_with_default_application(std::string_view target);

}  // namespace tirna::platform::desktop
