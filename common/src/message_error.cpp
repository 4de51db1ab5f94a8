/*
 * Builds errors that carry a message id and its arguments, alone or over an inner error, copying
 * the id into a string.
 */
#include "tirna/common/message_error.hpp"

#include <string>

namespace tirna::common {

Error message_error(std::string_view id, const std::vector<i18n::MessageArg>& args) {
  return Error::message(std::string(id), args);
}

Error message_over(std::string_view id, Error inner, std::vector<i18n::MessageArg> args) {
  return Error::message_over(std::string(id), std::move(inner), std::move(args));
}

}  // namespace tirna::common
