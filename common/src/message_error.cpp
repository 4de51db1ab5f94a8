#include "tirna/common/message_error.hpp"

namespace tirna::common {

Error message_error(std::string_view id, const std::vector<i18n::MessageArg>& args) {
  return Error(i18n::format_message(i18n::current_language(), id, args));
}

Error message_over(std::string_view id, Error inner, std::vector<i18n::MessageArg> args) {
  args.emplace_back("e", inner.text());
  std::string text = i18n::format_message(i18n::current_language(), id, args);
  return Error::over(std::move(text), std::move(inner));
}

}  // namespace tirna::common
