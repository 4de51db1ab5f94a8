#pragma once
// A single-pass reader over one whole JSON body.
//
// Every operation returns false once a fault has been met; the first fault is kept with its
// place and becomes the reading error. Record readers are built on it in record.hpp; most code
// never calls it directly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/json/read_error.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::common::json {

class Reader {
 public:
  // At most this many arrays and objects may be open at once, minus one.
  static constexpr int kNestingBudget = 128;

  explicit Reader(Input body) noexcept;

  bool failed() const noexcept { return fault_.has_value(); }
  // The reading error of the first fault. Only meaningful once failed().
  Error error() const;

  // Records `fault` at the current place unless a fault is already kept; always returns false.
  // `what` completes the text: the expectation, the key or the length, as the fault needs.
  bool fail(Fault fault, std::string_view what = {});
  // Wrong kind: names what the value at the current place is (once its first token is checked)
  // and what was expected.
  bool fail_wrong_kind(std::string_view expectation);
  bool fail_invalid_length(std::size_t length, std::string_view expectation);
  // Names the record key whose value was being read when the fault was met; the innermost
  // such key is kept. Returns false.
  bool in_key(std::string_view key);

  // Skips space, tab, line feed and carriage return; then the next byte, or -1 at the end.
  int peek() noexcept;
  // Consumes the literal null if it comes next (after whitespace).
  bool take_null();

  // Field readers, one per value kind. Each skips whitespace first.
  bool de_string(std::string& out);
  // A string that stands in the body without escapes, as a view into the body; a string with
  // an escape cannot be viewed and is refused.
  bool de_borrowed_string(std::string_view& out);
  bool de_uuid(Uuid& out);
  bool de_i64(std::int64_t& out);
  bool de_u64(std::uint64_t& out);
  bool de_i32(std::int32_t& out);
  bool de_u8(std::uint8_t& out);
  bool de_bool(bool& out);
  bool de_f64(double& out);
  bool de_f32(float& out);
  bool de_value(nlohmann::json& out);

  bool de_opt_string(std::optional<std::string>& out);
  bool de_opt_uuid(std::optional<Uuid>& out);
  bool de_opt_i64(std::optional<std::int64_t>& out);
  bool de_opt_i32(std::optional<std::int32_t>& out);

  // Arrays: begin (wrong kind with `expectation` unless an opening bracket comes), then
  // json_seq_has_next before each element, then end_array. `first` is true before the first
  // element; json_seq_has_next keeps it up to date.
  bool begin_array(std::string_view expectation);
  bool json_seq_has_next(bool& first);
  bool end_array();
  // After the last element of a fixed-length array: the closing bracket must follow.
  bool close_fixed_array();

  // Objects: begin_object, then json_map_has_next before each key, de_key, expect_colon, the
  // value, and end_object after the loop.
  bool begin_object(std::string_view expectation);
  bool json_map_has_next(bool& first);
  // The decoded key; the view stays valid until the next call on this reader.
  bool de_key(std::string_view& key);
  bool expect_colon();
  bool end_object();
  // Map keys that must spell one integer of the kind in full, from the opening to the closing
  // quote (no sign other than a leading minus, no space, no escape, no fraction).
  bool de_i64_key(std::int64_t& out);
  bool de_u64_key(std::uint64_t& out);
  bool de_i32_key(std::int32_t& out);

  // Skips one well-formed value of any depth without recursion and without spending the
  // nesting budget.
  bool skip_value();

  // After the value: only whitespace may be left.
  bool finish();

 private:
  struct Number {
    const char* begin;
    const char* end;
    bool negative;
    bool integral;  // no fraction, no exponent
  };

  struct IntegerKind {
    std::string_view name;
    std::int64_t min;
    std::uint64_t max;
  };
  struct Integer {
    bool negative;
    std::uint64_t magnitude;
  };
  static std::int64_t signed_value(const Integer& integer) noexcept {
    return static_cast<std::int64_t>(integer.negative ? 0 - integer.magnitude : integer.magnitude);
  }

  bool enter();
  void leave() noexcept { ++budget_; }
  bool scan_number(Number& number);
  // The integer a number spells, within `kind`; fails with wrong kind or out of range.
  bool integer_of(const Number& number, const IntegerKind& kind, Integer& out);
  bool de_integer(const IntegerKind& kind, Integer& out);
  bool de_integer_key(const IntegerKind& kind, Integer& out);
  bool double_of(const Number& number, double& out);
  bool expect_literal(std::string_view rest);
  bool read_string_body(std::string& out);
  bool skip_string_body();
  bool read_escape(std::string& out);
  void skip_ws() noexcept;

  const char* begin_;
  const char* pos_;
  const char* end_;
  int budget_ = kNestingBudget;
  std::string scratch_;
  std::optional<Fault> fault_;
  std::string fault_text_;
  std::string fault_key_;
  std::size_t fault_offset_ = 0;
};

}  // namespace tirna::common::json
