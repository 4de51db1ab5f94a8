#pragma once
// Building catalogue errors: a failing operation returns its own message, with the inner error as
// cause and its text as the argument `e`. The texts are rendered when shown, in the language
// current then.

#include <string_view>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::common {

// The message `id` with `args`, as an error without a cause.
Error message_error(std::string_view id, const std::vector<i18n::MessageArg>& args = {});

// The message `id` with `e` set to the inner error's text, placed over that error.
Error message_over(std::string_view id, Error inner, std::vector<i18n::MessageArg> args = {});

}  // namespace tirna::common
