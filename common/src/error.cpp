/*
 * Holds an error as a shared constant body: a plain text or a catalogue id with arguments, perhaps
 * with a cause and a detail. Adding a cause or detail copies the body and changes the copy, so
 * other holders of the same error see no change. Catalogue texts are not stored but formatted anew
 * each time text_in runs.
 */
#include "tirna/common/error.hpp"

#include <optional>

namespace tirna::common {

struct Error::Body {
  std::string id{};    // empty for a plain text
  std::string text{};  // the plain text; unused by a catalogue message
  std::vector<i18n::MessageArg> args{};
  bool cause_is_e = false;  // the cause's text is the argument `e`
  std::optional<Error> cause{};
  std::shared_ptr<const ErrorDetail> detail{};
};

namespace {

// id() returns a reference, so an error without a body needs an object that outlives the call.
const std::string kNoText;

}  // namespace

Error::Error(std::string text) : body_(std::make_shared<const Body>(Body{.text = std::move(text)})) {}

Error Error::message(std::string id, std::vector<i18n::MessageArg> args) {
  return Error(std::make_shared<const Body>(Body{.id = std::move(id), .args = std::move(args)}));
}

Error Error::message_over(std::string id, Error cause, std::vector<i18n::MessageArg> args) {
  return Error(std::make_shared<const Body>(
      Body{.id = std::move(id), .args = std::move(args), .cause_is_e = true, .cause = std::move(cause)}));
}

Error Error::over(std::string outer, Error cause) { return over(Error(std::move(outer)), std::move(cause)); }

Error Error::over(Error outer, Error cause) {
  // `outer` must still have its body, so it can't be a moved-from error. A cause it already had is
  // replaced.
  Body body = *outer.body_;
  body.cause_is_e = false;
  body.cause = std::move(cause);
  return Error(std::make_shared<const Body>(std::move(body)));
}

Error Error::with_detail(std::string text, std::shared_ptr<const ErrorDetail> detail) {
  return with_detail(Error(std::move(text)), std::move(detail));
}

Error Error::with_detail(Error error, std::shared_ptr<const ErrorDetail> detail) {
  Body body = *error.body_;
  body.detail = std::move(detail);
  return Error(std::make_shared<const Body>(std::move(body)));
}

// A moved-from error has no body; it reads as an empty plain text.
const std::string& Error::id() const noexcept { return body_ ? body_->id : kNoText; }

std::span<const i18n::MessageArg> Error::args() const noexcept {
  if (!body_) return {};
  return body_->args;
}

std::string Error::text() const { return text_in(i18n::current_language()); }

std::string Error::text_in(std::string_view language) const {
  if (!body_) return {};
  if (body_->id.empty()) return body_->text;
  if (!body_->cause_is_e) return i18n::format_message(language, body_->id, body_->args);
  std::vector<i18n::MessageArg> args = body_->args;
  // The cause is rendered in the same language, and recursively, so a message placed over another
  // message nests its text.
  args.emplace_back("e", body_->cause->text_in(language));
  return i18n::format_message(language, body_->id, args);
}

const Error* Error::cause() const noexcept { return body_ && body_->cause ? &*body_->cause : nullptr; }

const ErrorDetail* Error::detail() const noexcept { return body_ ? body_->detail.get() : nullptr; }

std::string Error::chain_text() const {
  const std::string_view language = i18n::current_language();
  std::string out = text_in(language);
  // Goes from the outermost error inwards, so causes b and c under a give "a: b: c".
  for (const Error* e = cause(); e != nullptr; e = e->cause()) {
    out += ": ";
    out += e->text_in(language);
  }
  return out;
}

}  // namespace tirna::common
