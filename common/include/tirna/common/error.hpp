#pragma once
// The error value every library returns: a text with an optional chain of causes.
//
// Placing a message over an error keeps the error beneath it as its cause, so that a caller
// can still find a typed detail (such as a node's HTTP refusal) under a catalogue message.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tirna::common {

// Base of typed details an error may carry; callers find them with Error::find.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  // A message placed over an inner error, which stays reachable as the cause.
  static Error over(std::string text, Error cause);

  // An error that carries a typed detail (found again with find<T>()).
  static Error with_detail(std::string text, std::shared_ptr<const ErrorDetail> detail);

  const std::string& text() const noexcept { return text_; }
  const Error* cause() const noexcept { return cause_.get(); }
  const ErrorDetail* detail() const noexcept { return detail_.get(); }

  // The first detail of type T in this error or any of its causes, outermost first.
  template <class T>
  const T* find() const noexcept {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (auto* d = dynamic_cast<const T*>(e->detail())) return d;
    }
    return nullptr;
  }

  // The texts of this error and its causes, outermost first, joined by ": ".
  std::string chain_text() const;

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const ErrorDetail> detail_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace tirna::common
