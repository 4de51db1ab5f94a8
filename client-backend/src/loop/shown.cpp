/*
 * Turns errors into texts for the window by laying a new message on top and moving the original
 * error beneath it.
 */
#include "loop/shown.hpp"

#include <utility>

#include "tirna/core/net/http_error.hpp"

namespace tirna::backend {

ShownText catalogue_over(std::string id, common::Error error) {
  return common::Error::message_over(std::move(id), std::move(error));
}

ShownText catalogue_over_chain(std::string id, common::Error error) {
  // Rendered first, because the return below moves `error` away.
  std::string chain = error.chain_text();
  return common::Error::over(common::Error::message(std::move(id), {{"e", std::move(chain)}}), std::move(error));
}

ShownText error_text_of(common::Error error) {
  // An error with an id passes through unwrapped.
  if (!error.id().empty()) return error;
  std::string text = core::error_text(error);
  return common::Error::over(std::move(text), std::move(error));
}

}  // namespace tirna::backend
