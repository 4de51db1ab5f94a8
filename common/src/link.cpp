/*
 * Turns pasted links and typed names into link targets, and targets back into paths and URLs.
 * parse_link trims the text and tries strip_scheme: what follows a known scheme goes to
 * parse_scheme_link, which wants a host, a word and a value, and all other text goes to
 * parse_typed_text, which takes an id or a name with an optional host. link_path writes the same
 * words that the parser compares with, so both sides have to change together. Hosts are lowered in
 * ASCII wherever they are stored or printed.
 */
#include "tirna/common/link.hpp"

#include "tirna/common/ascii_case.hpp"
#include "tirna/common/hex_digits.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/common/username.hpp"

namespace tirna::common {
namespace {

constexpr std::string_view kSchemes[] = {"https://", "http://", "tirna://"};
constexpr std::string_view kHttp = "http://";

constexpr std::string_view kJoinWord = "join";
constexpr std::string_view kConversationWord = "c";
constexpr std::string_view kInviteWord = "invite";
constexpr std::string_view kUserWord = "u";

// Every "%" with two hexadecimal digits behind it becomes the byte they spell; all else is kept.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a "%2" at the very end is kept as it is.
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_digit_value(text[i + 1]) << 4 | hex_digit_value(text[i + 2])));
      // Steps over the two digits, so decoded bytes are not decoded again: "%2541" gives "%41",
      // not "A".
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return bytes;
}

// Percent-encodes what would end the value, start a query or fragment, begin an escape or be
// trimmed away when the link is read again.
std::string percent_encode_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t pos = 0; pos < value.size();) {
    const std::size_t start = pos;
    // Moves pos past the whole sequence, so every byte of a breaking character is escaped: a
    // no-break space, bytes C2 A0, becomes "%C2%A0". Malformed bytes are copied unchanged.
    const UChar32 c = next_code_point(value, pos);
    const bool breaks_link = c == '#' || c == '?' || c == '/' || c == '%' || is_white_space(c);
    for (const char byte : value.substr(start, pos - start)) {
      if (breaks_link) {
        const auto octet = static_cast<unsigned char>(byte);
        out.push_back('%');
        out.push_back(kUpperHexDigits[octet >> 4]);
        out.push_back(kUpperHexDigits[octet & 0x0f]);
      } else {
        out.push_back(byte);
      }
    }
  }
  return out;
}

// Splits what follows the scheme: "H/u/Ann?x#AB" gives the host "h", the word "u", the name "ann"
// and the fingerprint "ab". The fragment is cut off before the query, because a "?" behind the "#"
// belongs to the fragment.
std::optional<LinkTarget> parse_scheme_link(std::string_view rest) {
  std::optional<std::string_view> fragment;
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  rest = rest.substr(0, rest.find('?'));

  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  std::string_view path = rest.substr(slash + 1);
  while (path.ends_with('/')) path.remove_suffix(1);

  const std::size_t word_end = path.find('/');
  // Trailing slashes are gone by now, so "h/u/" is refused here for having no value.
  if (word_end == std::string_view::npos) return std::nullopt;
  const std::string_view word = path.substr(0, word_end);
  // Decoding comes after the split, so an escaped slash cannot move the border between word and
  // value. The check below then refuses both "h/u/a/b" and "h/u/a%2Fb".
  const std::string value = valid_utf8(percent_decode(path.substr(word_end + 1)));
  if (value.empty() || value.find('/') != std::string::npos) return std::nullopt;

  auto target = [&](LinkKind kind) { return LinkTarget{ascii_lower(host), std::move(kind)}; };
  if (word == kUserWord) {
    // A name of white space alone is no name once normalised.
    std::string name = normalize_username(value);
    if (name.empty()) return std::nullopt;
    std::optional<std::string> fingerprint;
    if (fragment && !fragment->empty()) fingerprint = unicode_lower(*fragment);
    return target(LinkKind::User{std::move(name), std::move(fingerprint)});
  }
  if (word == kConversationWord || word == kJoinWord) {
    const auto id = Uuid::parse(value);
    if (!id) return std::nullopt;
    if (word == kJoinWord) return target(LinkKind::Join{*id});
    return target(LinkKind::Conversation{*id});
  }
  if (word == kInviteWord) return target(LinkKind::Invite{value});
  return std::nullopt;
}

std::optional<LinkTarget> parse_typed_text(std::string_view text) {
  // An id is tried first, because its text would otherwise be accepted as a user name.
  if (const auto id = Uuid::parse(text)) return LinkTarget{std::nullopt, LinkKind::Id{*id}};
  // For text made of "@" alone the search returns npos, and the minimum turns that into removing
  // everything.
  text.remove_prefix(std::min(text.find_first_not_of('@'), text.size()));
  if (text.empty() || contains_white_space(text) || text.find('/') != std::string_view::npos) return std::nullopt;

  // The last "@" starts the host, so "a@b@h" is the name "a@b" on "h". With leading signs already
  // removed, the name in front cannot be empty.
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos) return LinkTarget{std::nullopt, LinkKind::User{normalize_username(text), {}}};
  const std::string_view host = text.substr(at + 1);
  if (host.empty()) return std::nullopt;
  return LinkTarget{ascii_lower(host), LinkKind::User{normalize_username(text.substr(0, at)), {}}};
}

}  // namespace

std::optional<std::string_view> strip_scheme(std::string_view text) noexcept {
  if (text.size() < 8) return std::nullopt;
  for (const std::string_view scheme : kSchemes) {
    if (starts_with_ignoring_ascii_case(text, scheme)) return text.substr(scheme.size());
  }
  return std::nullopt;
}

// Takes a link or a bare host; a port, if given, stays in the result.
std::string link_host(std::string_view text) {
  text = trim_white_space(text);
  if (const auto rest = strip_scheme(text)) text = *rest;
  return ascii_lower(text.substr(0, text.find('/')));
}

std::optional<LinkTarget> parse_link(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  if (const auto rest = strip_scheme(text)) return parse_scheme_link(*rest);
  return parse_typed_text(text);
}

std::string link_path(const LinkKind& kind) {
  struct PathOf {
    std::string operator()(const LinkKind::Join& join) const { return "/join/" + join.id.to_string(); }
    std::string operator()(const LinkKind::Conversation& c) const { return "/c/" + c.id.to_string(); }
    // Shares the path of a conversation, so a bare id written as a link is read back as
    // LinkKind::Conversation.
    std::string operator()(const LinkKind::Id& id) const { return "/c/" + id.id.to_string(); }
    std::string operator()(const LinkKind::Invite& invite) const {
      return "/invite/" + percent_encode_value(invite.code);
    }
    std::string operator()(const LinkKind::User& user) const {
      // Escaping the name keeps a "#" in it from being read as the start of the fingerprint: "a#b"
      // becomes "/u/a%23b".
      std::string path = "/u/" + percent_encode_value(user.name);
      if (user.fingerprint) path += "#" + *user.fingerprint;
      return path;
    }
  };
  return std::visit(PathOf{}, kind.value);
}

std::string link_url(std::string_view base, const LinkKind& kind) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + link_path(kind);
}

std::optional<std::string> web_link_of(std::string_view text) {
  text = trim_white_space(text);
  const auto target = parse_link(text);
  // Typed text such as "ann@h" also yields a host, so the scheme is asked for separately.
  // strip_scheme does not trim, which is why the text was trimmed above.
  if (!target || !target->host || !strip_scheme(text)) return std::nullopt;
  const std::string_view scheme = starts_with_ignoring_ascii_case(text, kHttp) ? "http" : "https";
  return std::string(scheme) + "://" + *target->host;
}

// An address without "@" is returned whole. Otherwise the host must match, ignoring ASCII case,
// and the name must not be empty: for the host "h", "ann@H" gives "ann", while "@h" and "ann@x"
// give nothing.
std::optional<std::string> local_part(std::string_view address, std::string_view host) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  if (at > 0 && equals_ignoring_ascii_case(address.substr(at + 1), host)) return std::string(address.substr(0, at));
  return std::nullopt;
}

bool address_matches(ByteView identity, std::string_view name, std::string_view host) {
  const std::string_view text = as_text(identity);
  if (!is_valid_utf8(text)) return false;
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos) return false;
  // The name must match byte for byte; only the host ignores ASCII case.
  return text.substr(0, at) == name && equals_ignoring_ascii_case(text.substr(at + 1), host);
}

std::string user_address_text(std::string_view name, std::string_view host) {
  return std::string(name) + "@" + ascii_lower(host);
}

}  // namespace tirna::common
