/*
 * Reads JSON by pulling: the caller asks for the value it expects, and the cursor pos_ moves over
 * the borrowed input. For an object the calls run begin_object, then for each entry
 * json_map_has_next, a key read, expect_colon and a value read, then end_object; arrays go alike
 * without keys, and finish comes last. A failing read returns false after fail has stored the
 * first fault and its position, which error() turns into a text with line and column. Numbers are
 * delimited by scan_number before they are converted, and strings are decoded by read_string_body,
 * partly through the shared buffer scratch_.
 */
#include "tirna/common/json/reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <system_error>

#include "tirna/common/json/record.hpp"

namespace tirna::common::json {
namespace {

// Texts that need no further detail. Faults that carry one are worded by describe, and a fault
// named in neither switch gets an empty text.
constexpr std::string_view fixed_text(Fault fault) {
  switch (fault) {
    case Fault::expected_value: return "expected value";
    case Fault::invalid_literal: return "invalid literal";
    case Fault::expected_colon: return "expected `:`";
    case Fault::expected_comma_or_bracket: return "expected `,` or `]`";
    case Fault::expected_comma_or_brace: return "expected `,` or `}`";
    case Fault::key_must_be_string: return "key must be a string";
    case Fault::trailing_comma: return "trailing comma";
    case Fault::trailing_characters: return "trailing characters";
    case Fault::invalid_number: return "invalid number";
    case Fault::number_too_large: return "number out of range";
    case Fault::invalid_escape: return "invalid escape";
    case Fault::control_character: return "control character (\\u0000-\\u001F) found while parsing a string";
    case Fault::unpaired_surrogate: return "unpaired surrogate in hex escape";
    case Fault::invalid_utf8: return "string is not valid UTF-8";
    case Fault::nesting_too_deep: return "recursion limit exceeded";
    case Fault::not_a_uuid: return "invalid value: string is not a UUID, expected a UUID string";
    default: return {};
  }
}

// What `what` means depends on the fault: the key's name for missing_key, the expected type for
// integer_out_of_range, and both the found and the expected kind for wrong_kind.
std::string describe(Fault fault, std::string_view what) {
  switch (fault) {
    case Fault::end_of_input: return "EOF while parsing " + std::string(what);
    case Fault::wrong_kind: return "invalid type: " + std::string(what);
    case Fault::integer_out_of_range: return "invalid value: integer out of range, expected " + std::string(what);
    case Fault::invalid_map_key: return "invalid map key, expected " + std::string(what);
    case Fault::missing_key: return "missing field `" + std::string(what) + "`";
    case Fault::duplicate_key: return "duplicate field `" + std::string(what) + "`";
    case Fault::invalid_length: return "invalid length " + std::string(what);
    case Fault::invalid_value: return "invalid value, expected " + std::string(what);
    default: return std::string(fixed_text(fault));
  }
}

constexpr bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at p (of at least one byte >= 0x80), or 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  std::size_t n;
  // Only the second byte has limits that depend on the lead byte. 0xE0 and 0xF0 need a higher
  // minimum to rule out overlong forms, 0xED a lower maximum to rule out surrogates, and 0xF4 one
  // to stay within U+10FFFF. The leads 0xC0, 0xC1 and those above 0xF4 can start no valid
  // sequence.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before p[1] is read, since the sequence may be cut off by the end of the input.
  if (static_cast<std::size_t>(end - p) < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return n;
}

// Checks nothing itself: read_escape has already refused lone surrogates, and a joined pair can't
// exceed U+10FFFF. U+20AC takes the third branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string tuple_expectation(std::size_t size) { return "a tuple of size " + std::to_string(size); }

std::string struct_expectation(std::string_view name) { return "struct " + std::string(name); }

std::string struct_expectation(std::string_view name, std::size_t fields) {
  return struct_expectation(name) + " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

// The view from de_key may point into scratch_, so it is parsed before anything else is read. A
// bad UUID is reported behind the key's closing quote, where de_key has left the cursor.
bool read_key_as(Reader& r, Uuid& key) {
  std::string_view text;
  if (!r.de_key(text)) return false;
  auto parsed = Uuid::parse(text);
  if (!parsed) return r.fail(Fault::not_a_uuid);
  key = *parsed;
  return true;
}

// Keeps only pointers into the text, which must therefore outlive the reader and the views it
// hands out.
Reader::Reader(Input body) noexcept
    : begin_(body.text().data()), pos_(begin_), end_(begin_ + body.text().size()) {}

Error Reader::error() const {
  const std::string_view before(begin_, fault_offset_);
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = fault_offset_ - line_start + 1;
  auto detail = std::make_shared<ReadError>(fault_.value_or(Fault::expected_value), line, column);
  const std::string key = fault_key_.empty() ? std::string() : " in `" + fault_key_ + "`";
  return Error::with_detail(fault_text_ + key + " at line " + std::to_string(line) + " column " + std::to_string(column),
                            std::move(detail));
}

// The first fault wins, so failures reported while callers unwind don't hide the cause. The
// position is taken from pos_, so callers put the cursor on the offending byte first. It returns
// false in either case, to be used directly in a return statement.
bool Reader::fail(Fault fault, std::string_view what) {
  if (fault_) return false;
  fault_ = fault;
  fault_offset_ = static_cast<std::size_t>(pos_ - begin_);
  fault_text_ = describe(fault, what);
  return false;
}

// Only the first key given after a fault is kept. When nested readers name their keys on the way
// out, that is the innermost one.
bool Reader::in_key(std::string_view key) {
  if (fault_ && fault_key_.empty()) fault_key_ = key;
  return false;
}

bool Reader::fail_invalid_length(std::size_t length, std::string_view expectation) {
  return fail(Fault::invalid_length, std::to_string(length) + ", expected " + std::string(expectation));
}

// Names the kind of value found at the cursor. A literal or number is scanned in full first, so a
// malformed one such as `trux` is reported as malformed and not as the wrong type.
bool Reader::fail_wrong_kind(std::string_view expectation) {
  const int c = peek();
  const char* start = pos_;
  std::string_view found;
  switch (c) {
    case -1: return fail(Fault::end_of_input, "a value");
    case '"': found = "string"; break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    case 't':
      if (!expect_literal("true")) return false;
      found = "boolean";
      break;
    case 'f':
      if (!expect_literal("false")) return false;
      found = "boolean";
      break;
    case 'n':
      if (!expect_literal("null")) return false;
      found = "null";
      break;
    default: {
      if (c != '-' && !is_digit(static_cast<char>(c))) return fail(Fault::expected_value);
      Number number;
      if (!scan_number(number)) return false;
      // `-0` is called floating point because integer_of refuses it; "integer, expected i64" would
      // make no sense to the reader of the message.
      const bool negative_zero = number.integral && number.negative && number.end - number.begin == 2 && number.begin[1] == '0';
      found = number.integral && !negative_zero ? "integer" : "floating point";
    }
  }
  // Scanning has moved the cursor, but the fault belongs to the start of the value.
  pos_ = start;
  return fail(Fault::wrong_kind, std::string(found) + ", expected " + std::string(expectation));
}

void Reader::skip_ws() noexcept {
  while (pos_ < end_ && is_ws(*pos_)) ++pos_;
}

// Skips white space for good, so afterwards pos_ stands on the returned byte. The cast to unsigned
// keeps a byte 0xFF apart from -1, which means the end of input.
int Reader::peek() noexcept {
  skip_ws();
  return pos_ < end_ ? static_cast<unsigned char>(*pos_) : -1;
}

// False means either that no null stands here, with no fault, or that a word starting with `n` was
// malformed, with one. Callers have to tell the two apart by the fault.
bool Reader::take_null() {
  if (peek() != 'n') return false;
  return expect_literal("null");
}

// The cursor stops at the first byte that differs, so `trux` is reported at the `x`. What follows
// the word is not looked at; in `truex` the next read meets the `x`.
bool Reader::expect_literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ == end_) return fail(Fault::end_of_input, "a value");
    if (*pos_ != expected) return fail(Fault::invalid_literal);
    ++pos_;
  }
  return true;
}

// Bounds how deep containers nest, and with it the recursion of the code that reads them. A budget
// of 3 admits two open levels and refuses the third.
bool Reader::enter() {
  if (budget_ <= 1) return fail(Fault::nesting_too_deep);
  --budget_;
  return true;
}

// ---- Numbers --------------------------------------------------------------------------------

bool Reader::scan_number(Number& number) {
  // Only marks where the number begins and ends and converts nothing. pos_ moves to the end on
  // success, or to the byte that breaks the grammar.
  const char* p = pos_;
  number.begin = p;
  number.negative = p < end_ && *p == '-';
  if (number.negative) ++p;
  auto digits = [&] {
    const char* from = p;
    while (p < end_ && is_digit(*p)) ++p;
    return p != from;
  };
  auto invalid = [&] {
    pos_ = p;
    return fail(Fault::invalid_number);
  };
  if (p < end_ && *p == '0') {
    // A leading zero must stand alone, so `01` is refused at the `1`.
    ++p;
    if (p < end_ && is_digit(*p)) return invalid();
  } else if (!digits()) {
    return invalid();
  }
  // Decided by the spelling and not the value: `1.0` and `1e3` are not integral and no integer
  // read accepts them.
  number.integral = true;
  if (p < end_ && *p == '.') {
    ++p;
    number.integral = false;
    if (!digits()) return invalid();
  }
  if (p < end_ && (*p == 'e' || *p == 'E')) {
    ++p;
    number.integral = false;
    if (p < end_ && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return invalid();
  }
  number.end = p;
  pos_ = p;
  return true;
}

// Converts a number already delimited by scan_number. The sign is kept apart from the magnitude,
// so one loop serves signed and unsigned kinds.
bool Reader::integer_of(const Number& number, const IntegerKind& kind, Integer& out) {
  const char* digits = number.begin + (number.negative ? 1 : 0);
  const bool negative_zero = number.negative && number.integral && number.end - digits == 1 && *digits == '0';
  if (!number.integral || negative_zero) {
    pos_ = number.begin;
    return fail_wrong_kind(kind.name);
  }
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (const char* p = digits; p < number.end; ++p) {
    const auto d = static_cast<std::uint64_t>(*p - '0');
    // Asks whether magnitude * 10 + d would exceed the 64-bit maximum without computing it. After
    // 1844674407370955161 a 5 still fits and gives exactly the maximum, while for a 6 the bound
    // drops to 1844674407370955160 and overflow is set.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      overflow = true;
      break;
    }
    magnitude = magnitude * 10 + d;
  }
  // The largest magnitude a negative number may have, one more than the positive limit for signed
  // kinds: 2147483648 for i32. Going by way of min + 1 avoids negating the least 64-bit value,
  // which would overflow. For unsigned kinds it is 0, so `-5` is out of range.
  const std::uint64_t negative_limit =
      kind.min == 0 ? 0 : static_cast<std::uint64_t>(-(kind.min + 1)) + 1;
  if (overflow || (number.negative ? magnitude > negative_limit : magnitude > kind.max)) {
    pos_ = number.begin;
    return fail(Fault::integer_out_of_range, kind.name);
  }
  out = {number.negative, magnitude};
  return true;
}

// A result out of range leaves `out` unset by from_chars, so the code below must tell overflow
// from underflow by the digits alone.
bool Reader::double_of(const Number& number, double& out) {
  const auto [end, ec] = std::from_chars(number.begin, number.end, out);
  if (ec == std::errc{} && end == number.end) return true;
  if (ec != std::errc::result_out_of_range) {
    pos_ = number.begin;
    return fail(Fault::invalid_number);
  }
  // Out of range: too small rounds to zero, too large is a fault. The decimal order of the
  // first significant digit tells the two apart.
  const char* p = number.begin + (number.negative ? 1 : 0);
  // The value is 0.d... times ten to the power `order`: 123 has order 3 and 0.001 has order -2.
  // Adding the written exponent gives 401 for `1e400`, which is too large, and -399 for `1e-400`,
  // which becomes zero.
  long order = 0;
  bool significant = false;
  for (; p < number.end && is_digit(*p); ++p) {
    if (*p != '0') significant = true;
    if (significant) ++order;
  }
  if (p < number.end && *p == '.') {
    for (++p; p < number.end && is_digit(*p); ++p) {
      // With a significant digit before the point, the fraction no longer changes the order.
      if (significant) break;
      if (*p != '0') {
        significant = true;
        break;
      }
      --order;
    }
    while (p < number.end && is_digit(*p)) ++p;
  }
  long exponent = 0;
  if (p < number.end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool minus = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    for (; p < number.end; ++p) {
      // Stops growing once it reaches 100000, so a long run of exponent digits can't overflow it.
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    if (minus) exponent = -exponent;
  }
  if (order + exponent > 0) {
    pos_ = number.begin;
    return fail(Fault::number_too_large);
  }
  // The sign survives rounding to zero, so `-1e-400` gives -0.0.
  out = number.negative ? -0.0 : 0.0;
  return true;
}

bool Reader::de_integer(const IntegerKind& kind, Integer& out) {
  const int c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) return fail_wrong_kind(kind.name);
  Number number;
  return scan_number(number) && integer_of(number, kind, out);
}

namespace {
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
// Unsigned, because integer_of compares it with an unsigned magnitude.
constexpr std::uint64_t kI64Max = std::numeric_limits<std::int64_t>::max();
}  // namespace

bool Reader::de_i64(std::int64_t& out) {
  Integer value;
  if (!de_integer({"i64", kI64Min, kI64Max}, value)) return false;
  out = signed_value(value);
  return true;
}

bool Reader::de_u64(std::uint64_t& out) {
  Integer value;
  if (!de_integer({"u64", 0, std::numeric_limits<std::uint64_t>::max()}, value)) return false;
  out = value.magnitude;
  return true;
}

bool Reader::de_i32(std::int32_t& out) {
  Integer value;
  if (!de_integer({"i32", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
                  value)) {
    return false;
  }
  // Loses nothing, as integer_of has already held the value to the i32 range.
  out = static_cast<std::int32_t>(signed_value(value));
  return true;
}

bool Reader::de_u8(std::uint8_t& out) {
  Integer value;
  if (!de_integer({"u8", 0, 255}, value)) return false;
  out = static_cast<std::uint8_t>(value.magnitude);
  return true;
}

// JSON keys are strings, so an integer key is a number inside quotes. The cursor is tested
// directly and not through peek, which would let white space inside the quotes pass.
bool Reader::de_integer_key(const IntegerKind& kind, Integer& out) {
  ++pos_;  // the opening quote, seen by json_map_has_next
  if (pos_ == end_) return fail(Fault::end_of_input, "a string");
  if (*pos_ != '-' && !is_digit(*pos_)) return fail(Fault::invalid_map_key, kind.name);
  Number number;
  if (!scan_number(number)) return false;
  if (pos_ == end_) return fail(Fault::end_of_input, "a string");
  // Tested before the conversion, so `"12x"` is an invalid key whatever the range of the type.
  if (*pos_ != '"') return fail(Fault::invalid_map_key, kind.name);
  if (!integer_of(number, kind, out)) return false;
  ++pos_;
  return true;
}

bool Reader::de_i64_key(std::int64_t& out) {
  Integer value;
  if (!de_integer_key({"i64", kI64Min, kI64Max}, value)) return false;
  out = signed_value(value);
  return true;
}

bool Reader::de_u64_key(std::uint64_t& out) {
  Integer value;
  if (!de_integer_key({"u64", 0, std::numeric_limits<std::uint64_t>::max()}, value)) return false;
  out = value.magnitude;
  return true;
}

bool Reader::de_i32_key(std::int32_t& out) {
  Integer value;
  if (!de_integer_key({"i32", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
                      value)) {
    return false;
  }
  out = static_cast<std::int32_t>(signed_value(value));
  return true;
}

// Whole numbers are accepted too: `3` reads as 3.0, and `-0` keeps its sign.
bool Reader::de_f64(double& out) {
  const int c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) return fail_wrong_kind("f64");
  Number number;
  return scan_number(number) && double_of(number, out);
}

bool Reader::de_f32(float& out) {
  const int c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) return fail_wrong_kind("f32");
  Number number;
  double wide;
  if (!scan_number(number) || !double_of(number, wide)) return false;
  // Nearest float: beyond the largest float by half a unit in the last place is infinite.
  constexpr double largest = std::numeric_limits<float>::max();
  // The largest float is 2^128 - 2^104, and half a unit in its last place is 2^103. Converting a
  // double beyond the largest float is undefined in C++, so that rounding is done by hand below.
  // Hence `1e39` gives infinity without a fault, while `1e400` has already failed in double_of.
  constexpr double rounds_to_infinity = largest + 0x1p103;
  if (std::fabs(wide) <= largest) {
    out = static_cast<float>(wide);
  } else {
    const float magnitude =
        std::fabs(wide) < rounds_to_infinity ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
    out = wide < 0 ? -magnitude : magnitude;
  }
  return true;
}

// `out` is set before the word has been checked, so it counts only when the call returns true.
bool Reader::de_bool(bool& out) {
  switch (peek()) {
    case 't':
      out = true;
      return expect_literal("true");
    case 'f':
      out = false;
      return expect_literal("false");
    default:
      return fail_wrong_kind("a boolean");
  }
}

// ---- Strings --------------------------------------------------------------------------------

bool Reader::de_string(std::string& out) {
  if (peek() != '"') return fail_wrong_kind("a string");
  ++pos_;
  // Needed because read_string_body appends. After a fault `out` may hold part of the text.
  out.clear();
  return read_string_body(out);
}

// Gives a view into the input itself, so a string with an escape is refused: its decoded text
// stands nowhere in the input. It is still decoded into scratch_, to check it and to compare the
// lengths.
bool Reader::de_borrowed_string(std::string_view& out) {
  if (peek() != '"') return fail_wrong_kind("a borrowed string");
  const char* start = ++pos_;
  scratch_.clear();
  if (!read_string_body(scratch_)) return false;
  // Every escape is longer than what it decodes to, so equal lengths mean the body had none.
  const auto raw_length = static_cast<std::size_t>(pos_ - 1 - start);
  if (scratch_.size() != raw_length) return fail_wrong_kind("a borrowed string");
  out = std::string_view(start, raw_length);
  return true;
}

// Escapes are decoded before the UUID is parsed. This overwrites scratch_ and with it a key view
// that de_key may have placed there.
bool Reader::de_uuid(Uuid& out) {
  if (peek() != '"') return fail_wrong_kind("a UUID string");
  const char* start = pos_;
  ++pos_;
  scratch_.clear();
  if (!read_string_body(scratch_)) return false;
  auto parsed = Uuid::parse(scratch_);
  if (!parsed) {
    // Reports the fault at the opening quote and not behind the string.
    pos_ = start;
    return fail(Fault::not_a_uuid);
  }
  out = *parsed;
  return true;
}

// A key of plain ASCII without escapes is returned as a view into the input, with no copy. Any
// other key is decoded into scratch_, and its view holds only until scratch_ is used again, so
// callers must finish with a key before reading the next string.
bool Reader::de_key(std::string_view& key) {
  ++pos_;  // the opening quote, seen by json_map_has_next
  const char* start = pos_;
  while (pos_ < end_) {
    const auto c = static_cast<unsigned char>(*pos_);
    if (c == '"') {
      key = std::string_view(start, static_cast<std::size_t>(pos_ - start));
      ++pos_;
      return true;
    }
    if (c == '\\' || c < 0x20 || c >= 0x80) break;
    ++pos_;
  }
  scratch_.assign(start, pos_);
  if (!read_string_body(scratch_)) return false;
  key = scratch_;
  return true;
}

// Starts behind the opening quote and ends behind the closing one, appending to `out`. Plain bytes
// are copied in runs, so `run` must be flushed before each escape and set again behind it;
// otherwise text would be lost or the raw escape copied.
bool Reader::read_string_body(std::string& out) {
  const char* run = pos_;
  while (pos_ < end_) {
    const auto c = static_cast<unsigned char>(*pos_);
    if (c == '"') {
      out.append(run, pos_);
      ++pos_;
      return true;
    }
    if (c == '\\') {
      out.append(run, pos_);
      ++pos_;
      if (!read_escape(out)) return false;
      run = pos_;
    } else if (c < 0x20) {
      return fail(Fault::control_character);
    } else if (c < 0x80) {
      ++pos_;
    } else {
      const std::size_t n = utf8_length(reinterpret_cast<const unsigned char*>(pos_),
                                        reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) return fail(Fault::invalid_utf8);
      pos_ += n;
    }
  }
  return fail(Fault::end_of_input, "a string");
}

// Entered with the cursor behind the backslash, and leaves it behind the whole escape, including
// the second half of a surrogate pair.
bool Reader::read_escape(std::string& out) {
  if (pos_ == end_) return fail(Fault::end_of_input, "a string");
  const char c = *pos_++;
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default:
      // Puts the cursor back on the unknown letter, so that the fault points at it.
      --pos_;
      return fail(Fault::invalid_escape);
  }
  auto hex4 = [&](char32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ == end_) return fail(Fault::end_of_input, "a string");
      const int v = hex_value(*pos_);
      if (v < 0) return fail(Fault::invalid_escape);
      unit = unit * 16 + static_cast<char32_t>(v);
      ++pos_;
    }
    return true;
  };
  char32_t unit;
  if (!hex4(unit)) return false;
  // A low surrogate is valid only as the second half of a pair, which is read below.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(Fault::unpaired_surrogate);
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (end_ - pos_ < 2 || pos_[0] != '\\' || pos_[1] != 'u') return fail(Fault::unpaired_surrogate);
    pos_ += 2;
    char32_t low;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail(Fault::unpaired_surrogate);
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, unit);
  return true;
}

// ---- Arrays and objects ---------------------------------------------------------------------

bool Reader::begin_array(std::string_view expectation) {
  if (peek() != '[') return fail_wrong_kind(expectation);
  // Comes before the cursor moves, so a nesting fault points at the bracket.
  if (!enter()) return false;
  ++pos_;
  return true;
}

// `first` must be true when the array begins. False means the closing bracket or a fault; the
// bracket is left for end_array to take.
bool Reader::json_seq_has_next(bool& first) {
  int c = peek();
  if (c == ']') return false;
  if (c == -1) return fail(Fault::end_of_input, "a list");
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return fail(Fault::expected_comma_or_bracket);
  ++pos_;
  // `[1,]` is caught here. If the input ends after the comma the answer is still true, and the
  // element's read reports the end.
  if (peek() == ']') return fail(Fault::trailing_comma);
  return true;
}

bool Reader::end_array() {
  if (peek() != ']') return fail(Fault::expected_comma_or_bracket);
  ++pos_;
  leave();
  return true;
}

// Closes an array whose expected number of elements has been read, without a json_seq_has_next
// before it. In `[1,2,3]` read as a pair, the comma after 2 leads to trailing_characters at the 3.
bool Reader::close_fixed_array() {
  switch (peek()) {
    case ']':
      ++pos_;
      leave();
      return true;
    case -1:
      return fail(Fault::end_of_input, "a list");
    case ',':
      ++pos_;
      return fail(peek() == ']' ? Fault::trailing_comma : Fault::trailing_characters);
    default:
      return fail(Fault::trailing_characters);
  }
}

bool Reader::begin_object(std::string_view expectation) {
  if (peek() != '{') return fail_wrong_kind(expectation);
  if (!enter()) return false;
  ++pos_;
  return true;
}

// True leaves the cursor on the key's opening quote, which de_key and de_integer_key step over
// unchecked, so a key read must follow directly. As with arrays, false means the end or a fault,
// and `first` must begin as true.
bool Reader::json_map_has_next(bool& first) {
  int c = peek();
  if (c == '}') return false;
  if (c == -1) return fail(Fault::end_of_input, "an object");
  if (!first) {
    if (c != ',') return fail(Fault::expected_comma_or_brace);
    ++pos_;
    c = peek();
    if (c == '}') return fail(Fault::trailing_comma);
    if (c == -1) return fail(Fault::end_of_input, "an object");
  }
  first = false;
  if (c != '"') return fail(Fault::key_must_be_string);
  return true;
}

// Comes between the key and its value; white space before the colon is skipped by peek.
bool Reader::expect_colon() {
  const int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c == -1) return fail(Fault::end_of_input, "an object");
  return fail(Fault::expected_colon);
}

bool Reader::end_object() {
  if (peek() != '}') return fail(Fault::expected_comma_or_brace);
  ++pos_;
  leave();
  return true;
}

bool Reader::finish() {
  // An earlier fault has to count even if later calls succeeded: after `[1,]` has failed on its
  // comma, end_array still finds its bracket and returns true.
  if (failed()) return false;
  // Only white space may follow the value, so `1 2` fails at the 2.
  if (peek() == -1) return true;
  return fail(Fault::trailing_characters);
}

bool Reader::de_opt_string(std::optional<std::string>& out) { return read_as(*this, out); }
bool Reader::de_opt_uuid(std::optional<Uuid>& out) { return read_as(*this, out); }
bool Reader::de_opt_i64(std::optional<std::int64_t>& out) { return read_as(*this, out); }
bool Reader::de_opt_i32(std::optional<std::int32_t>& out) { return read_as(*this, out); }

}  // namespace tirna::common::json
