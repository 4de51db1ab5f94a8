#pragma once
// The fault that stopped a JSON reading, and where it stopped.
//
// The text of a reading error names the fault, the record key or record it concerns and the
// line and column, but never quotes bytes of the body: a body may hold a token.

#include <cstddef>
#include <string>

#include "tirna/common/error.hpp"

namespace tirna::common::json {

enum class Fault {
  // The JSON itself.
  end_of_input,
  expected_value,
  invalid_literal,
  expected_colon,
  expected_comma_or_bracket,
  expected_comma_or_brace,
  key_must_be_string,
  trailing_comma,
  trailing_characters,
  invalid_number,
  number_too_large,
  invalid_escape,
  control_character,
  unpaired_surrogate,
  invalid_utf8,
  nesting_too_deep,
  // The shape.
  wrong_kind,
  integer_out_of_range,
  not_a_uuid,
  invalid_map_key,
  missing_key,
  duplicate_key,
  invalid_length,
  invalid_value,  // a value of the right kind that its record refuses
};

// Carried by every reading error; callers pass the error's text on and need not look here.
struct ReadError final : ErrorDetail {
  Fault fault;
  std::size_t line;    // 1-based
  std::size_t column;  // 1-based byte column of the place where reading stopped

  ReadError(Fault f, std::size_t l, std::size_t c) : fault(f), line(l), column(c) {}
};

}  // namespace tirna::common::json
