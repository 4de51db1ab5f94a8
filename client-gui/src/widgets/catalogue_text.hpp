#pragma once
// A catalogue message with arguments in the current language.

#include <string>
#include <string_view>
#include <vector>

#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {

inline std::string message_text(std::string_view id, const std::vector<i18n::MessageArg>& args = {}) {
  return i18n::format_message(i18n::current_language(), id, args);
}

}  // namespace tirna::gui
