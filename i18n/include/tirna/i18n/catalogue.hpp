#pragma once
// The built-in message catalogue: English and Russian texts looked up by message id.
// Every function is safe to call from any thread at any time.

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tirna::i18n {

// One named argument of a formatted message; `name` is the Fluent variable name without "$".
struct MessageArg {
  std::string name;
  std::variant<double, std::string> value;

  MessageArg(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
  MessageArg(std::string n, std::string_view v) : name(std::move(n)), value(std::string(v)) {}
  MessageArg(std::string n, const char* v) : name(std::move(n)), value(std::string(v)) {}
  MessageArg(std::string n, double v) : name(std::move(n)), value(v) {}
  MessageArg(std::string n, int v) : name(std::move(n)), value(static_cast<double>(v)) {}
  MessageArg(std::string n, long v) : name(std::move(n)), value(static_cast<double>(v)) {}
  MessageArg(std::string n, long long v) : name(std::move(n)), value(static_cast<double>(v)) {}
  MessageArg(std::string n, unsigned v) : name(std::move(n)), value(static_cast<double>(v)) {}
  MessageArg(std::string n, unsigned long v) : name(std::move(n)), value(static_cast<double>(v)) {}
  MessageArg(std::string n, unsigned long long v) : name(std::move(n)), value(static_cast<double>(v)) {}
};

// The current language's text of a message without arguments. Cached: the view stays valid
// until the process ends, and a repeated call allocates nothing.
std::string_view tr(std::string_view id);

// "en" or "ru"; the view points at the catalogue's own table and never dangles.
std::string_view current_language();

// The message `id` (or "message.attribute") in `language` with `args` filled in. Falls back to
// Russian, then to `id` itself. Not cached.
std::string format_message(std::string_view language, std::string_view id,
                           const std::vector<MessageArg>& args = {});

std::string format_message_in(std::string_view language, std::string_view id);

// Makes `code` the current language if it is exactly "en" or "ru".
bool set_language(std::string_view code);

std::vector<std::string> supported_languages();

// The supported language chosen from a preference list such as "de-DE,ru;q=0.9"; "en" if none.
std::string_view negotiate_language(std::string_view preferences);

}  // namespace tirna::i18n
