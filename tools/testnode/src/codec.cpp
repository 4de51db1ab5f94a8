/*
 * Converts bytes, times and numbers to and from text. The parsers are strict: they give none
 * unless the whole input fits the format, so trailing characters are an error and not ignored.
 * Times are handled in whole seconds, in both directions.
 */
#include "codec.hpp"

#include <sodium.h>

#include <charconv>
#include <cstdio>

#include "tirna/common/hex.hpp"

namespace tirna::testnode {

std::string to_base64(common::ByteView bytes) {
  // The length from libsodium counts the terminating zero: 3 bytes need 5 here and leave 4
  // characters.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::optional<common::Bytes> from_base64(std::string_view text) {
  // Base64 text is never shorter than what it decodes to, so its size is room enough; "AQID"
  // reserves 4 bytes and is cut to 3 below.
  common::Bytes bytes(text.size());
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character it can't use and still reports
  // success, so the end has to be compared as well.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string rfc3339(Clock::time_point time) {
  // Rounding down, not toward zero, keeps the time of day positive before 1970: one second before
  // the epoch is 23:59:59 of the previous day.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const auto days = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss clock{seconds - days};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

namespace {

// Reads exactly `digits` decimal digits at `at`.
std::optional<int> number(std::string_view text, std::size_t at, std::size_t digits) {
  // This bound lets parse_rfc3339 read all its fields from a short text before checking any of
  // them.
  if (at + digits > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool is_at(std::string_view text, std::size_t at, char c) { return at < text.size() && text[at] == c; }

}  // namespace

std::optional<Clock::time_point> parse_rfc3339(std::string_view text) {
  const auto year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
  const auto hour = number(text, 11, 2), minute = number(text, 14, 2), second = number(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !is_at(text, 4, '-') || !is_at(text, 7, '-') ||
      !(is_at(text, 10, 'T') || is_at(text, 10, 't')) || !is_at(text, 13, ':') || !is_at(text, 16, ':')) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // ok() rejects dates such as 30 February. Second 60 is let through for leap seconds and carries
  // over in the sum below, so 23:59:60 becomes 00:00:00 of the next day.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  // The fixed part "2024-05-06T07:08:09" takes 19 characters; what follows varies in length.
  std::size_t at = 19;
  if (is_at(text, at, '.')) {
    ++at;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // A dot needs at least one digit after it; the digits are checked but don't enter the result.
    if (at == digits) return std::nullopt;
  }
  std::chrono::minutes offset{0};
  if (is_at(text, at, 'Z') || is_at(text, at, 'z')) {
    ++at;
  } else if (is_at(text, at, '+') || is_at(text, at, '-')) {
    // In "+02:30" the hours start one past the sign, the colon is at 3 and the minutes at 4, six
    // characters in all.
    const auto oh = number(text, at + 1, 2), om = number(text, at + 4, 2);
    if (!oh || !om || !is_at(text, at + 3, ':') || *oh > 23 || *om > 59) return std::nullopt;
    offset = std::chrono::hours(*oh) + std::chrono::minutes(*om);
    if (text[at] == '-') offset = -offset;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const auto local = std::chrono::sys_days{date} + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
                     std::chrono::seconds(*second);
  // The offset says how far local time is ahead of UTC, so it is subtracted: 07:08:09+02:00 is
  // 05:08:09Z.
  return Clock::time_point{local - offset};
}

namespace {

template <class Number>
std::optional<Number> parse_decimal(std::string_view text) {
  Number value = 0;
  // from_chars takes no leading space or plus sign, reports an overflow as an error, and stops
  // quietly at the "x" of "12x", which the end comparison catches.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> parse_i64(std::string_view text) { return parse_decimal<std::int64_t>(text); }
std::optional<std::uint64_t> parse_u64(std::string_view text) { return parse_decimal<std::uint64_t>(text); }

// Each byte gives two characters, so 24 bytes make a 48-character token.
std::string random_hex(std::size_t size) {
  common::Bytes bytes(size);
  randombytes_buf(bytes.data(), bytes.size());
  return common::to_hex(bytes);
}

}  // namespace tirna::testnode
