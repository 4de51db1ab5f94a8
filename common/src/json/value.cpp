// Generic JSON values: read with the nesting budget, so the recursion is bounded by it.

#include "tirna/common/json/value.hpp"

#include <limits>
#include <string>

#include "tirna/common/json/reader.hpp"

namespace tirna::common::json {

// Reads one value of whatever kind the next character announces, calling itself for array elements
// and object members. A failure returns false and may leave out partly filled, since children are
// read straight into their place in it.
bool Reader::de_value(nlohmann::json& out) {
  switch (peek()) {
    case -1:
      return fail(Fault::end_of_input, "a value");
    case '{': {
      if (!begin_object({})) return false;
      out = nlohmann::json::object();
      bool first = true;
      std::string_view key;
      while (json_map_has_next(first)) {
        if (!de_key(key)) return false;
        // A key given twice keeps its last value.
        nlohmann::json& slot = out[std::string(key)];
        if (!expect_colon() || !de_value(slot)) return false;
      }
      // The loop also ends when json_map_has_next meets a fault, so failed() is asked before
      // end_object runs.
      return !failed() && end_object();
    }
    case '[': {
      if (!begin_array({})) return false;
      out = nlohmann::json::array();
      bool first = true;
      while (json_seq_has_next(first)) {
        if (!de_value(out.emplace_back())) return false;
      }
      return !failed() && end_array();
    }
    case '"': {
      std::string text;
      if (!de_string(text)) return false;
      out = std::move(text);
      return true;
    }
    case 't':
    case 'f': {
      bool truth;
      if (!de_bool(truth)) return false;
      out = truth;
      return true;
    }
    case 'n':
      if (!expect_literal("null")) return false;
      out = nullptr;
      return true;
    default:
      break;
  }
  const int c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) return fail(Fault::expected_value);
  Number number;
  if (!scan_number(number)) return false;
  if (number.integral) {
    const char* digits = number.begin + (number.negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    bool fits = true;
    for (const char* p = digits; p < number.end && fits; ++p) {
      const auto d = static_cast<std::uint64_t>(*p - '0');
      // Tests for overflow before multiplying: after 1844674407370955161 a last digit 5 still fits
      // and gives 18446744073709551615, while 6 does not, and the number is then read as a double.
      fits = magnitude <= (std::numeric_limits<std::uint64_t>::max() - d) / 10;
      magnitude = magnitude * 10 + d;
    }
    constexpr std::uint64_t negative_limit = std::uint64_t{1} << 63;
    if (fits && !number.negative) {
      out = magnitude;
      return true;
    }
    // Down to -9223372036854775808 a negative number stays an integer. "-0" goes on to the double
    // below, since an integer has no negative zero.
    if (fits && magnitude != 0 && magnitude <= negative_limit) {
      // Unsigned subtraction wraps, so a magnitude of 5 becomes 2^64 - 5, which the cast turns
      // into -5; negating a signed value instead would overflow for 2^63.
      out = static_cast<std::int64_t>(0 - magnitude);
      return true;
    }
  }
  double value;
  if (!double_of(number, value)) return false;
  out = value;
  return true;
}

namespace {
Result<nlohmann::json> read_value(Input body) {
  Reader r(body);
  nlohmann::json value;
  if (r.de_value(value) && r.finish()) return value;
  return fail(r.error());
}
}  // namespace

Result<nlohmann::json> json_value_from_str(std::string_view text) { return read_value(text); }

Result<nlohmann::json> json_value_from_slice(ByteView bytes) { return read_value(bytes); }

}  // namespace tirna::common::json
