#pragma once
// The Fluent texts compiled into the program (generated from i18n/resources at build time).

#include <span>
#include <string_view>

namespace tirna::i18n {

struct EmbeddedResource {
  std::string_view file_name;
  std::string_view text;
};

struct EmbeddedLanguage {
  std::string_view code;
  std::span<const EmbeddedResource> resources;  // in the order they are added to the bundle
};

// The built-in language table, "en" first.
std::span<const EmbeddedLanguage> embedded_languages();

}  // namespace tirna::i18n
