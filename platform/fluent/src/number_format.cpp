/*
 * Turns a Number into decimal text: to_chars() gives the shortest form, then zeros are added up to
 * the wanted fraction digits; digits are never cut.
 */
#include "number_format.hpp"

#include <array>
#include <charconv>

namespace tirna::platform::fluent {

std::string format_number(const Number& number) {
  // Enough for the longest fixed-notation double (DBL_MAX has 309 integer digits).
  std::array<char, 512> buffer;
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number.value,
                                    std::chars_format::fixed);
  std::string text(buffer.data(), error == std::errc{} ? end : buffer.data());
  if (number.fraction_digits > 0) {
    std::size_t point = text.find('.');
    if (point == std::string::npos) {
      point = text.size();
      text += '.';
    }
    // 1.5 with two fraction digits has one and gains a zero, 1.50; 3 has none after the added
    // point and becomes 3.00.
    auto have = static_cast<int>(text.size() - point - 1);
    if (have < number.fraction_digits) text.append(static_cast<std::size_t>(number.fraction_digits - have), '0');
  }
  return text;
}

}  // namespace tirna::platform::fluent
