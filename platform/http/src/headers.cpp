/*
 * Keeps headers as an ordered list in which a name may occur more than once and is matched without
 * regard to ASCII case: add appends, set replaces, find gives the first match.
 */
#include "tirna/platform/http/headers.hpp"

#include <algorithm>
#include <utility>

namespace tirna::platform::http {

namespace {
bool same_name(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}
}  // namespace

void Headers::add(std::string name, std::string value, bool sensitive) {
  entries_.push_back(Header{std::move(name), std::move(value), sensitive});
}

void Headers::set(std::string name, std::string value, bool sensitive) {
  // `name` is still read here, so it is moved only afterwards, in the call to add.
  std::erase_if(entries_, [&](const Header& h) { return same_name(h.name, name); });
  add(std::move(name), std::move(value), sensitive);
}

std::optional<std::string_view> Headers::find(std::string_view name) const {
  for (const auto& h : entries_) {
    // The view points into the stored entry, so it lasts only until the list changes.
    if (same_name(h.name, name)) return h.value;
  }
  return std::nullopt;
}

}  // namespace tirna::platform::http
