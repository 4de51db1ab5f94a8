#include "tirna/common/error.hpp"

namespace tirna::common {

Error Error::over(std::string text, Error cause) {
  Error e(std::move(text));
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

Error Error::with_detail(std::string text, std::shared_ptr<const ErrorDetail> detail) {
  Error e(std::move(text));
  e.detail_ = std::move(detail);
  return e;
}

std::string Error::chain_text() const {
  std::string out = text_;
  for (const Error* e = cause(); e != nullptr; e = e->cause()) {
    out += ": ";
    out += e->text();
  }
  return out;
}

}  // namespace tirna::common
