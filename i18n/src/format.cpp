/*
 * Produces the text of a message by trying the requested language, then the fallback language, and
 * at last returning the id itself. Arguments are converted once and serve whichever bundle has the
 * pattern.
 */
#include <array>

#include "catalogue_data.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::i18n {

namespace fluent = platform::fluent;

namespace {

// String values are passed as views into `args`, which must therefore outlive the result.
std::vector<fluent::Argument> engine_arguments(const std::vector<MessageArg>& args) {
  std::vector<fluent::Argument> out;
  out.reserve(args.size());
  for (const auto& arg : args) {
    if (const auto* number = std::get_if<double>(&arg.value)) {
      out.push_back({arg.name, *number});
    } else {
      out.push_back({arg.name, std::string_view(std::get<std::string>(arg.value))});
    }
  }
  return out;
}

// The value of the message, or the attribute asked for after the first ".".
const fluent::Pattern* find_pattern(const fluent::Bundle& bundle, std::string_view id) {
  // Without a dot, substr(0, npos) is the whole id. With several, the first one splits: "a.b.c"
  // asks message "a" for attribute "b.c".
  const auto dot = id.find('.');
  const fluent::Message* message = bundle.message(id.substr(0, dot));
  if (message == nullptr) return nullptr;
  if (dot != std::string_view::npos) return message->attribute(id.substr(dot + 1));
  // A message may have attributes but no value; null then sends the caller on to the next
  // language.
  return message->value ? &*message->value : nullptr;
}

}  // namespace

std::string format_message(std::string_view language, std::string_view id, const std::vector<MessageArg>& args) {
  const auto arguments = engine_arguments(args);
  const Catalogue& texts = catalogue();
  for (std::string_view candidate : std::array{language, kFallbackLanguage}) {
    const fluent::Bundle* bundle = texts.bundle(candidate);
    // An unknown language such as "de" is no error, it just leads to the fallback.
    if (bundle == nullptr) continue;
    const fluent::Pattern* pattern = find_pattern(*bundle, id);
    if (pattern == nullptr) continue;
    std::vector<std::string> ignored_errors;  // a missing argument still gives a readable text
    return bundle->format_pattern(*pattern, arguments, ignored_errors);
  }
  return std::string(id);
}

std::string format_message_in(std::string_view language, std::string_view id) {
  return format_message(language, id);
}

}  // namespace tirna::i18n
