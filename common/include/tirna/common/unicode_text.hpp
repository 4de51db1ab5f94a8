#pragma once
// UTF-8 text by Unicode rules (through ICU): stepping over code points, white space, lower case.

#include <unicode/umachine.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tirna::common {

// The code point that begins at `pos`, moving `pos` behind it; a negative value for an ill-formed
// sequence, over which `pos` still moves.
UChar32 next_code_point(std::string_view text, std::size_t& pos) noexcept;

// The code point that ends at `pos`, moving `pos` to its start; negative when ill-formed.
UChar32 previous_code_point(std::string_view text, std::size_t& pos) noexcept;

// Appends `c` in UTF-8.
void append_code_point(std::string& out, UChar32 c);

bool is_white_space(UChar32 c) noexcept;

bool contains_white_space(std::string_view text) noexcept;

// `text` without the Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text) noexcept;

// Full Unicode lower-casing in the root locale; ill-formed sequences become U+FFFD.
std::string unicode_lower(std::string_view text);
// Full Unicode upper-casing in the root locale; ill-formed sequences become U+FFFD.
std::string unicode_upper(std::string_view text);

// A control character, a zero-width character, a direction mark, embedding, override or isolate,
// or the byte-order mark: what hides or disguises text, such as a name that reads "exe.jpg" and
// ends in ".exe". Negative values, which stand for ill-formed sequences, count too.
bool is_disguising_character(UChar32 c) noexcept;

// `text` without such characters, ill-formed sequences replaced by U+FFFD: a name from someone
// else as it is shown.
std::string without_disguising_characters(std::string_view text);

// `text` with ill-formed sequences replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace tirna::common
