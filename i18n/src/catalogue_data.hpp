#pragma once
// The process-wide set of message bundles, one per built-in language.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "embedded_resources.hpp"
#include "tirna/platform/fluent/bundle.hpp"

namespace tirna::i18n {

// The language whose texts stand in for a message another language lacks; also the language
// the process starts in.
inline constexpr std::string_view kFallbackLanguage = "ru";

struct LanguageBundle {
  std::string_view code;
  platform::fluent::Bundle bundle;
};

struct Catalogue {
  std::vector<LanguageBundle> languages;

  const platform::fluent::Bundle* bundle(std::string_view code) const;
};

// The bundles of `languages`, or the diagnostic naming the language, the resource and the
// engine's errors of the first fault in the texts.
std::expected<Catalogue, std::string> build_catalogue(std::span<const EmbeddedLanguage> languages);

// The catalogue of the built-in texts, built on first use. A fault in those texts is a fault of
// the program itself: the diagnostic goes to stderr and the process aborts.
const Catalogue& catalogue();

}  // namespace tirna::i18n
