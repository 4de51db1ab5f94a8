#include <mutex>
#include <shared_mutex>

#include "catalogue_data.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::i18n {

namespace {

std::shared_mutex language_mutex;
std::string_view language = kFallbackLanguage;

// The table's own copy of `code`, or an empty view when the table lacks it.
std::string_view table_code(std::string_view code) {
  for (const auto& entry : embedded_languages()) {
    if (entry.code == code) return entry.code;
  }
  return {};
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The primary subtag of one preference ("de-DE;q=0.9" gives "de"), lower-cased.
std::string primary_subtag(std::string_view preference) {
  std::string_view tag = trimmed(preference.substr(0, preference.find(';')));
  tag = tag.substr(0, tag.find_first_of("-_"));
  std::string lower(tag);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

}  // namespace

std::string_view current_language() {
  std::shared_lock lock(language_mutex);
  return language;
}

bool set_language(std::string_view code) {
  const std::string_view known = table_code(code);
  if (known.empty()) return false;
  std::unique_lock lock(language_mutex);
  language = known;
  return true;
}

std::vector<std::string> supported_languages() {
  std::vector<std::string> codes;
  for (const auto& entry : embedded_languages()) codes.emplace_back(entry.code);
  return codes;
}

std::string_view negotiate_language(std::string_view preferences) {
  // Weights are ignored on purpose: the first preference the catalogue has wins.
  std::size_t start = 0;
  while (true) {
    const auto comma = preferences.find(',', start);
    const std::string_view known = table_code(primary_subtag(preferences.substr(start, comma - start)));
    if (!known.empty()) return known;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return embedded_languages().front().code;
}

}  // namespace tirna::i18n
