/*
 * Turns the host text of an address into one normal form, or into nothing when it is not valid.
 * parse_host picks the route: brackets lead to IPv6, a scheme that is not special to an opaque
 * host, and the rest to a domain. A domain is percent-decoded, mapped to ASCII and checked for
 * forbidden characters, in that order, and is read as IPv4 if its last label is a number.
 */
#include "url_host.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/uidna.h>

#include "tirna/common/hex_digits.hpp"
#include "url_encoding.hpp"

namespace tirna::link_preview {
namespace {

// The length is given because the first character is a null, at which a plain C string would end.
constexpr std::string_view kForbiddenHostPoints{"\0\t\n\r #/:<>?@[\\]^|", 17};

// Domains are tested after percent-decoding, so a "%" still left is rejected. Opaque hosts are
// checked against the shorter list and may contain it.
bool is_forbidden_domain_point(unsigned char c) {
  return c < 0x20 || c == '%' || c == 0x7F || kForbiddenHostPoints.contains(static_cast<char>(c));
}

// Returns at least one part, even for empty text, so callers may use back() without a check. "a."
// gives "a" and an empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t dot = text.find('.', from);
    parts.push_back(text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
    if (dot == std::string_view::npos) return parts;
    from = dot + 1;
  }
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal after 0x.
// Values too large for the address stay above 2^32 rather than wrapping.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  // A bare "0x" leaves no digits and counts as 0. A lone "0" is too short for the octal branch and
  // stays decimal.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = common::hex_digit_value(c);
    // The radix test rejects digits the notation lacks, such as the 8 in "08".
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// Whether a domain's last label is a number, which makes the whole domain an IPv4 address.
bool ends_in_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  // One trailing dot is ignored, so "1.2.3.4." is still treated as an address.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Plain digits count even when they are no valid number. "1.08" is thus sent to parse_ipv4 and
  // rejected there, where otherwise it would pass as a domain name.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Each part but the last stands for one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t shift = 8 * (5 - numbers.size());
  if (numbers.back() >= (std::uint64_t{1} << shift)) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int byte = 3; byte >= 0; --byte) {
    out += std::to_string((address >> (8 * byte)) & 0xFF);
    if (byte > 0) out += '.';
  }
  return out;
}

// Reads pieces from left to right. piece is the next slot to fill, and compress remembers the slot
// just after a "::", so that the pieces behind it can be moved to the end once their number is
// known.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> pieces{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reading past the end gives a null character, which allows looking ahead without a bounds
  // check.
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < input.size()) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // The colon after a piece is consumed below, so one found here is the second of a "::". Only
      // one "::" is allowed.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && p < input.size() && common::hex_digit_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(common::hex_digit_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && p < input.size()) {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits were just read as hexadecimal; going back lets them be read again as decimal.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < input.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) < '0' || at(p) > '9') return std::nullopt;
        while (p < input.size() && at(p) >= '0' && at(p) <= '9') {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            // A number that starts with 0 may have no further digit, so "01" is rejected here,
            // unlike in parse_ipv4.
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: 1 and then 2 make 0x0102. The slot advances after the second
        // and fourth.
        pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (p < input.size() && at(p) == ':') {
      ++p;
      // A single colon at the very end has no piece after it and is rejected; "1::" passes, as its
      // second colon is still to be read.
      if (p >= input.size()) return std::nullopt;
    } else if (p < input.size()) {
      return std::nullopt;
    }
    pieces[piece++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces after "::" to the end and leaves zeros in the gap. For "::1", compress is 1
  // and piece is 2, so one swap exchanges slots 1 and 7.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(pieces[piece], pieces[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return pieces;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of at least two zero pieces is written as "::".
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // The strict comparison keeps the earlier of two equal runs. With no run long enough,
    // best_start stays 8, an index the output loop does not reach.
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // After an earlier piece one colon is already written, so one more completes "::"; at the
      // start both are needed.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::string hex;
    // Leading zeros are left out, while the test for an empty string still gives a zero piece its
    // "0".
    for (std::uint16_t v = pieces[i]; v != 0 || hex.empty(); v >>= 4)
      hex.insert(hex.begin(), common::kLowerHexDigits[v & 0xF]);
    out += hex;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

struct IdnaDeleter {
  void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
};

// Opened on first use, then shared by later calls. If opening fails the null result is kept, and
// domains are rejected from then on.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaDeleter> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return std::unique_ptr<UIDNA, IdnaDeleter>(U_SUCCESS(status) ? made : nullptr);
  }();
  return idna.get();
}

// Domain to ASCII without the hyphen and DNS-length checks, which browsers leave out.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  constexpr std::uint32_t tolerated = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                      UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                      UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 4 + 64, '\0');
  // The buffer size is an estimate. On overflow ICU reports the length it needs, and the second
  // round runs with exactly that.
  for (int round = 0; round < 2; ++round) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                               static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~tolerated) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    // A name can map to nothing at all, which is no usable host.
    if (out.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  if (input.find_first_of(kForbiddenHostPoints) != std::string_view::npos) return std::nullopt;
  std::string out;
  for (const char c : input) append_encoded(out, static_cast<unsigned char>(c), EncodeSet::c0_control);
  return out;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) return std::nullopt;
    const auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
    if (!pieces) return std::nullopt;
    return serialize_ipv6(*pieces);
  }
  if (!special) return parse_opaque_host(input);
  // Decoding comes before the forbidden character check, so "a%2Fb" is seen as "a/b" and rejected.
  const std::optional<std::string> ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  for (const char c : *ascii) {
    if (is_forbidden_domain_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // There is no way back to a domain from here: "a.1" ends in a number, fails as IPv4 and is
  // rejected.
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace tirna::link_preview
