#pragma once
// The position of a type among a variant's alternatives: the tag by which commands and events are
// numbered.

#include <cstddef>
#include <type_traits>
#include <variant>

namespace tirna::backend {

namespace detail {
template <class T, class Variant>
struct VariantTag;
template <class T, class... Alternatives>
struct VariantTag<T, std::variant<Alternatives...>> {
  static constexpr std::size_t value = [] {
    constexpr bool matches[] = {std::is_same_v<T, Alternatives>...};
    std::size_t found = sizeof...(Alternatives);
    for (std::size_t i = 0; i < sizeof...(Alternatives); ++i) {
      if (matches[i]) found = i;
    }
    return found;
  }();
  static_assert(value < sizeof...(Alternatives), "not an alternative of the variant");
};
}  // namespace detail

template <class T, class Variant>
inline constexpr std::size_t variant_tag = detail::VariantTag<T, Variant>::value;

}  // namespace tirna::backend
