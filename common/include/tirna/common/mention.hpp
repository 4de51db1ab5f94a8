#pragma once
// Mentions in chat texts: "@" and a user's name, or "@" and one of the names that mean everybody.
// Sender and receivers must reach the same answer, so every client applies these rules alike.

#include <string>
#include <string_view>

#include "tirna/common/bytes.hpp"

namespace tirna::common {

// True if the text holds an "@" anywhere; a cheap test before the others.
bool has_mention_sign(std::string_view text) noexcept;

// True if the text mentions `name`: "@" and the name, matched without regard to Unicode case, ending
// where no word character follows ("-" and "." end it unless a word character comes behind them).
// Only the end of the name counts: a mention glued to a preceding word still counts.
bool mentions_user(std::string_view text, std::string_view name);

// True if the text mentions "everyone", "here" or "все".
bool mentions_everyone(std::string_view text);

// The lower-case hexadecimal form of at most the first 8 bytes (at most 16 digits).
std::string short_hex(ByteView bytes);

}  // namespace tirna::common
