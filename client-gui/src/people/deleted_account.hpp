#pragma once
// What stands for the author of a report whose account is gone.

#include <string_view>

namespace tirna::gui {

inline constexpr std::string_view kDeletedAccount = "удалённый аккаунт";

}  // namespace tirna::gui
