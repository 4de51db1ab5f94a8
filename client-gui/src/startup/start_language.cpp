/*
 * Picks the interface language at startup, from the saved choice or else from the environment.
 */
#include "startup/start_language.hpp"

#include <cstdlib>
#include <string_view>

#include "profiles/settings_files.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {

std::string system_preferred_language() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string_view first(value);
    first = first.substr(0, first.find(':'));               // LANGUAGE lists several
    first = first.substr(0, first.find_first_of(".@"));    // no codeset or modifier
    // Tested after the cuts, so "C.UTF-8" is skipped too. The search then moves to the next
    // variable, not to the next entry of the same list.
    if (first.empty() || first == "C" || first == "POSIX") continue;
    std::string tag(first);
    for (char& c : tag)
      if (c == '_') c = '-';
    return tag;
  }
  return {};
}

void choose_start_language() {
  // A saved language that set_language refuses falls through to the system's preference.
  if (auto saved = read_language_file(); saved && i18n::set_language(*saved)) return;
  i18n::set_language(i18n::negotiate_language(system_preferred_language()));
}

}  // namespace tirna::gui
