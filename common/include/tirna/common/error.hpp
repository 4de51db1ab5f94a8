#pragma once
// The error value every library returns: a catalogue message (its id and named arguments) or a
// plain text, with an optional cause and an optional typed detail.
//
// A catalogue message becomes text only when it is shown, in the language current then, so a
// caller can tell errors apart by id and show them again after a language switch. Placing a
// message over an error keeps the error beneath it as its cause, so that a caller can still find a
// typed detail (such as a node's HTTP refusal) under a catalogue message.

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tirna/i18n/catalogue.hpp"

namespace tirna::common {

// Base of typed details an error may carry; callers find them with Error::find.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

// Immutable: copies share one body.
class Error {
 public:
  // A plain text without a catalogue id, for the lower layers' own texts.
  explicit Error(std::string text);

  // The catalogue message `id` with `args`.
  static Error message(std::string id, std::vector<i18n::MessageArg> args = {});

  // The catalogue message `id` over `cause`, with the cause's text as its argument `e` besides `args`.
  static Error message_over(std::string id, Error cause, std::vector<i18n::MessageArg> args = {});

  // `outer` (a plain text, or a message with the arguments it has) placed over `cause`, which stays
  // reachable as the cause.
  static Error over(std::string outer, Error cause);
  static Error over(Error outer, Error cause);

  // `error` carrying a typed detail (found again with find<T>()) in place of any detail it had.
  static Error with_detail(std::string text, std::shared_ptr<const ErrorDetail> detail);
  static Error with_detail(Error error, std::shared_ptr<const ErrorDetail> detail);

  // The catalogue id; empty for a plain text.
  const std::string& id() const noexcept;
  // The named arguments of a catalogue message, without the `e` taken from the cause.
  std::span<const i18n::MessageArg> args() const noexcept;

  // The text in the current language, rendered on each call.
  std::string text() const;
  std::string text_in(std::string_view language) const;

  const Error* cause() const noexcept;
  const ErrorDetail* detail() const noexcept;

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
  struct Body;
  explicit Error(std::shared_ptr<const Body> body) : body_(std::move(body)) {}

  std::shared_ptr<const Body> body_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace tirna::common
