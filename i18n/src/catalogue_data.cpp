/*
 * Turns embedded Fluent texts into one bundle per language and keeps the built-in set for the
 * whole process. build_catalogue parses the resources in table order and stops at the first fault;
 * catalogue() runs it once over the built-in table. Callers then find a bundle by its exact
 * language code.
 */
#include "catalogue_data.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tirna/platform/fluent/parser.hpp"

namespace tirna::i18n {

namespace fluent = platform::fluent;

// The pointer leads into `languages`, so it is valid only while that vector stays unchanged.
const fluent::Bundle* Catalogue::bundle(std::string_view code) const {
  for (const auto& language : languages) {
    if (language.code == code) return &language.bundle;
  }
  return nullptr;
}

std::expected<Catalogue, std::string> build_catalogue(std::span<const EmbeddedLanguage> languages) {
  Catalogue catalogue;
  catalogue.languages.reserve(languages.size());
  for (const auto& language : languages) {
    const std::string code(language.code);
    auto bundle = fluent::Bundle::create(code);
    if (!bundle) return std::unexpected("язык каталога «" + code + "» — не идентификатор языка");
    for (const auto& resource : language.resources) {
      const std::string where = code + "/" + std::string(resource.file_name);
      auto parsed = fluent::parse_resource(resource.text);
      if (!parsed) return std::unexpected(where + ": ошибка Fluent: " + fluent::describe(parsed.error()));
      // The resources of a language share one bundle, so an id must be unique across its files.
      auto duplicates = bundle->add_resource(std::move(*parsed));
      if (!duplicates.empty()) return std::unexpected(where + ": повтор ключей: " + fluent::describe(duplicates));
    }
    // `code` stays a view: the table's text must outlive the catalogue.
    catalogue.languages.push_back({language.code, std::move(*bundle)});
  }
  return catalogue;
}

const Catalogue& catalogue() {
  // Initialisation of a local static runs once; threads that arrive meanwhile wait for it.
  static const Catalogue built = [] {
    auto result = build_catalogue(embedded_languages());
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      std::abort();
    }
    return std::move(*result);
  }();
  return built;
}

}  // namespace tirna::i18n
