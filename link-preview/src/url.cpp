/*
 * Parses addresses, absolute or relative to a base, into a Url and writes a Url back as text.
 * Parser reads the cleaned input with one handler per state; a handler consumes a byte, picks the
 * next state, or returns false to reject the whole input. Bytes collect in a shared buffer until a
 * delimiter shows which part they belong to, and are percent-encoded on the way into the result.
 * Serializing therefore only joins parts that are already encoded.
 */
#include "tirna/link_preview/url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "tirna/common/ascii_case.hpp"
#include "url_encoding.hpp"
#include "url_host.hpp"

namespace tirna::link_preview {
namespace {

// An empty port means the scheme is special but has no default port, as with "file".
struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// The comparison is exact, so the scheme must already be in lower case; the parser lowers it while
// collecting it.
const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// These take int so that kEof can be passed in; it fails both tests.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(int c) { return common::ascii_lower(static_cast<char>(c)); }

// Encoded dots count as dots here. The path encode set leaves "%" alone, so a written "%2E"
// reaches this test unchanged.
bool is_single_dot(std::string_view s) { return s == "." || common::equals_ignoring_ascii_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || common::equals_ignoring_ascii_case(s, ".%2e") || common::equals_ignoring_ascii_case(s, "%2e.") ||
         common::equals_ignoring_ascii_case(s, "%2e%2e");
}

// Leading and trailing controls and spaces go, and so do tabs and line breaks anywhere.
std::string clean_input(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

constexpr int kEof = -1;

// The basic URL parser as a state machine over the bytes of the input. Every decision is made
// on ASCII characters; the bytes of other characters are only copied or percent-encoded.
class Parser {
 public:
  // The base is held by pointer and must outlive run(); null means there is none, and input
  // without a scheme then fails.
  Parser(std::string_view input, const Url* base) : input_(clean_input(input)), base_(base) {}

  // Runs one step with the pointer at the end too, so that handlers see kEof and can store what
  // they have buffered. A handler that steps back at the end keeps the loop going, which lets the
  // next state see the end as well. The result is moved out, so a Parser is good for one run.
  std::optional<Url> run() {
    const auto end = static_cast<std::ptrdiff_t>(input_.size());
    for (;;) {
      if (!step()) return std::nullopt;
      if (pointer_ >= end) return std::move(url_);
      ++pointer_;
    }
  }

 private:
  // The cast to unsigned char matters: where char is signed, a 0xFF byte would otherwise come out
  // as -1 and read as the end of input.
  int c() const {
    return pointer_ >= 0 && pointer_ < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
               : kEof;
  }
  // The text after the current character.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view{};
  }
  // Depends on url_.scheme, so handlers that take the scheme from the base must copy it before
  // they ask this or is_slash().
  bool special() const { return find_special(url_.scheme) != nullptr; }
  // A path separator in this address: "/", and for special schemes also "\".
  bool is_slash(int ch) const { return ch == '/' || (ch == '\\' && special()); }
  bool ends_host(int ch) const { return ch == kEof || ch == '?' || ch == '#' || is_slash(ch); }
  // Since run() moves forward after each step, stepping back here makes the next state read the
  // same byte again. A handler that adds its own ++pointer_ skips one byte more.
  void go(State next, bool reprocess = false) {
    state_ = next;
    if (reprocess) --pointer_;
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  // An empty path stays empty, so surplus ".." segments have no effect: "/../a" ends as "/a".
  void shorten_path() {
    if (!url_.path.empty()) url_.path.pop_back();
  }

  bool step() {
    switch (state_) {
      case State::scheme_start: return scheme_start();
      case State::scheme: return scheme();
      case State::no_scheme: return no_scheme();
      case State::special_relative_or_authority: return special_relative_or_authority();
      case State::path_or_authority: return path_or_authority();
      case State::relative: return relative();
      case State::relative_slash: return relative_slash();
      case State::special_authority_slashes: return special_authority_slashes();
      case State::special_authority_ignore_slashes: return special_authority_ignore_slashes();
      case State::authority: return authority();
      case State::host: return host();
      case State::port: return port();
      case State::file: return file();
      case State::file_slash: return file_slash();
      case State::file_host: return file_host();
      case State::path_start: return path_start();
      case State::path: return path();
      case State::opaque_path: return opaque_path();
      case State::query: return query();
      case State::fragment: return fragment();
    }
    return false;
  }

  bool scheme_start() {
    if (is_alpha(c())) {
      buffer_ += lower(c());
      go(State::scheme);
    } else {
      go(State::no_scheme, true);
    }
    return true;
  }

  bool scheme() {
    const int ch = c();
    if (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
      buffer_ += lower(ch);
      return true;
    }
    if (ch != ':') {
      // No colon followed, so the text was not a scheme, as in "img/a.png". Reading starts over,
      // and run() turns the -1 into position 0.
      buffer_.clear();
      state_ = State::no_scheme;
      pointer_ = -1;
      return true;
    }
    url_.scheme = std::move(buffer_);
    buffer_.clear();
    if (url_.scheme == "file") {
      go(State::file);
    } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
      go(State::special_relative_or_authority);
    } else if (special()) {
      go(State::special_authority_slashes);
    } else if (remaining().starts_with('/')) {
      // The slash was already seen through remaining(), so it is skipped here and the next state
      // looks at the byte after it.
      go(State::path_or_authority);
      ++pointer_;
    } else {
      // Without a slash, as in "mailto:a", the rest is kept as one string and is not split into
      // segments.
      url_.opaque_path.emplace();
      go(State::opaque_path);
    }
    return true;
  }

  bool no_scheme() {
    // A base with an opaque path has no segments to resolve against, so only a fragment can be
    // applied to it.
    if (base_ == nullptr || (base_->opaque_path && c() != '#')) return false;
    if (base_->opaque_path) {
      url_.scheme = base_->scheme;
      url_.opaque_path = base_->opaque_path;
      url_.query = base_->query;
      url_.fragment.emplace();
      go(State::fragment);
    } else if (base_->scheme != "file") {
      go(State::relative, true);
    } else {
      go(State::file, true);
    }
    return true;
  }

  bool special_relative_or_authority() {
    if (c() == '/' && remaining().starts_with('/')) {
      go(State::special_authority_ignore_slashes);
      ++pointer_;
    } else {
      go(State::relative, true);
    }
    return true;
  }

  bool path_or_authority() {
    if (c() == '/') {
      go(State::authority);
    } else {
      go(State::path, true);
    }
    return true;
  }

  bool relative() {
    // Must come before is_slash(), which treats a backslash as a slash only when this scheme is
    // special.
    url_.scheme = base_->scheme;
    const int ch = c();
    if (is_slash(ch)) {
      go(State::relative_slash);
      return true;
    }
    // An empty reference keeps the base's path and query but not its fragment. Other text replaces
    // the last segment: "a" against "/x/y" leaves "x" after shortening and ends as "/x/a".
    copy_authority_from_base();
    url_.path = base_->path;
    url_.query = base_->query;
    if (ch == '?') {
      url_.query.emplace();
      go(State::query);
    } else if (ch == '#') {
      url_.fragment.emplace();
      go(State::fragment);
    } else if (ch != kEof) {
      url_.query.reset();
      shorten_path();
      go(State::path, true);
    }
    return true;
  }

  bool relative_slash() {
    if (special() && is_slash(c())) {
      go(State::special_authority_ignore_slashes);
    } else if (c() == '/') {
      go(State::authority);
    } else {
      // url_.path is still empty, so a reference such as "/img/a.png" replaces the base's whole
      // path and keeps only its authority.
      copy_authority_from_base();
      go(State::path, true);
    }
    return true;
  }

  bool special_authority_slashes() {
    if (c() == '/' && remaining().starts_with('/')) {
      go(State::special_authority_ignore_slashes);
      ++pointer_;
    } else {
      go(State::special_authority_ignore_slashes, true);
    }
    return true;
  }

  bool special_authority_ignore_slashes() {
    if (c() != '/' && c() != '\\') go(State::authority, true);
    return true;
  }

  // Scans ahead for "@" to learn whether the text is credentials or a host. Text before an "@"
  // goes to the username and password; what follows the last one is read a second time by host().
  bool authority() {
    const int ch = c();
    if (ch == '@') {
      // The earlier "@" turns out to belong to the credentials, so "a@b@h" gives username "a%40b"
      // and host "h".
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (const char b : buffer_) {
        // Only the first colon separates the two parts; later ones go into the password as "%3A".
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_encoded(password_token_seen_ ? url_.password : url_.username, static_cast<unsigned char>(b),
                       EncodeSet::userinfo);
      }
      buffer_.clear();
    } else if (ends_host(ch)) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      // The buffer holds exactly the input bytes since the last "@", so its size is the distance
      // back to the host's first byte. The extra 1 makes up for the advance in run().
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      go(State::host);
    } else {
      buffer_ += static_cast<char>(ch);
    }
    return true;
  }

  bool host() {
    const int ch = c();
    // Colons inside brackets belong to an IPv6 literal and do not start a port.
    if (ch == ':' && !inside_brackets_) {
      if (buffer_.empty()) return false;
      if (!take_host()) return false;
      go(State::port);
    } else if (ends_host(ch)) {
      // Other schemes may have an empty host, which is stored as an empty string and differs from
      // having none.
      if (special() && buffer_.empty()) return false;
      if (!take_host()) return false;
      go(State::path_start, true);
    } else {
      if (ch == '[') inside_brackets_ = true;
      if (ch == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(ch);
    }
    return true;
  }

  // A failed parse leaves url_.host without a value, so callers have to stop on false.
  bool take_host() {
    url_.host = parse_host(buffer_, special());
    buffer_.clear();
    return url_.host.has_value();
  }

  bool port() {
    const int ch = c();
    if (is_digit(ch)) {
      // Saturates just above the largest port, so long runs of digits cannot overflow.
      port_ = std::min<std::uint32_t>(port_.value_or(0) * 10 + static_cast<std::uint32_t>(ch - '0'), 65536);
      return true;
    }
    if (!ends_host(ch)) return false;
    if (port_) {
      if (*port_ > 65535) return false;
      const SpecialScheme* s = find_special(url_.scheme);
      if (s != nullptr && s->port == *port_) {
        url_.port.reset();
      } else {
        url_.port = static_cast<std::uint16_t>(*port_);
      }
    }
    go(State::path_start, true);
    return true;
  }

  bool file() {
    url_.scheme = "file";
    url_.host = "";
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      go(State::file_slash);
    } else if (base_ != nullptr && base_->scheme == "file") {
      url_.host = base_->host;
      url_.path = base_->path;
      url_.query = base_->query;
      if (ch == '?') {
        url_.query.emplace();
        go(State::query);
      } else if (ch == '#') {
        url_.fragment.emplace();
        go(State::fragment);
      } else if (ch != kEof) {
        url_.query.reset();
        shorten_path();
        go(State::path, true);
      }
    } else {
      go(State::path, true);
    }
    return true;
  }

  bool file_slash() {
    if (c() == '/' || c() == '\\') {
      go(State::file_host);
    } else {
      // With one slash, "file:/x" replaces the base's path but stays on its host.
      if (base_ != nullptr && base_->scheme == "file") url_.host = base_->host;
      go(State::path, true);
    }
    return true;
  }

  bool file_host() {
    const int ch = c();
    if (!(ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#')) {
      buffer_ += static_cast<char>(ch);
      return true;
    }
    // Steps back on each way out, because path_start must see the delimiter too.
    --pointer_;
    if (buffer_.empty()) {
      url_.host = "";
    } else {
      if (!take_host()) return false;
      if (url_.host == "localhost") url_.host = "";
    }
    go(State::path_start);
    return true;
  }

  bool path_start() {
    const int ch = c();
    if (special()) {
      go(State::path, ch != '/' && ch != '\\');
    } else if (ch == '?') {
      url_.query.emplace();
      go(State::query);
    } else if (ch == '#') {
      url_.fragment.emplace();
      go(State::fragment);
    } else if (ch != kEof) {
      go(State::path, ch != '/');
    }
    return true;
  }

  bool path() {
    const int ch = c();
    if (!(ch == kEof || is_slash(ch) || ch == '?' || ch == '#')) {
      append_encoded(buffer_, static_cast<unsigned char>(ch), EncodeSet::path);
      return true;
    }
    // Dot segments at the end leave an empty segment, which keeps the trailing slash: "/a/b/.."
    // becomes "/a/". When a slash follows, the next segment takes that place.
    if (is_double_dot(buffer_)) {
      shorten_path();
      if (!is_slash(ch)) url_.path.emplace_back();
    } else if (is_single_dot(buffer_)) {
      if (!is_slash(ch)) url_.path.emplace_back();
    } else {
      url_.path.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (ch == '?') {
      url_.query.emplace();
      go(State::query);
    } else if (ch == '#') {
      url_.fragment.emplace();
      go(State::fragment);
    }
    return true;
  }

  bool opaque_path() {
    const int ch = c();
    if (ch == '?') {
      url_.query.emplace();
      go(State::query);
    } else if (ch == '#') {
      url_.fragment.emplace();
      go(State::fragment);
    } else if (ch != kEof) {
      append_encoded(*url_.opaque_path, static_cast<unsigned char>(ch), EncodeSet::c0_control);
    }
    return true;
  }

  bool query() {
    const int ch = c();
    if (ch == '#') {
      url_.fragment.emplace();
      go(State::fragment);
    } else if (ch != kEof) {
      // Writing through the optional relies on each transition into this state having filled
      // url_.query first; fragment() relies on the same for url_.fragment.
      append_encoded(*url_.query, static_cast<unsigned char>(ch),
                     special() ? EncodeSet::special_query : EncodeSet::query);
    }
    return true;
  }

  bool fragment() {
    if (c() != kEof) append_encoded(*url_.fragment, static_cast<unsigned char>(c()), EncodeSet::fragment);
    return true;
  }

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::scheme_start;
  // Signed, because a step back or a restart can put it at -1 until run() advances it.
  std::ptrdiff_t pointer_ = 0;
  // Text of the part being read; a handler empties it when that part is complete.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool password_token_seen_ = false;
  bool inside_brackets_ = false;
  // Wider than a port so that it can hold 65536 as "too large". Unset means no digit was read,
  // which is not the same as port 0.
  std::optional<std::uint32_t> port_;
};

}  // namespace

bool Url::is_special() const noexcept { return find_special(scheme) != nullptr; }

// Gives none for "file" and for schemes outside the table when no port was written.
std::optional<std::uint16_t> Url::port_or_default() const noexcept {
  if (port) return port;
  const SpecialScheme* s = find_special(scheme);
  return s != nullptr ? s->port : std::nullopt;
}

// A query or fragment that is present but empty still prints its "?" or "#", so the difference
// from an absent one survives.
std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (opaque_path) {
    out += *opaque_path;
  } else {
    // Keeps "//" at the start of a host-less path from reading back as a host.
    if (!host && path.size() > 1 && path.front().empty()) out += "/.";
    for (const std::string& segment : path) out += "/" + segment;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse_url(std::string_view input) { return Parser(input, nullptr).run(); }

// The base is needed only during the call; the result holds copies of its parts.
std::optional<Url> parse_url(std::string_view input, const Url& base) { return Parser(input, &base).run(); }

}  // namespace tirna::link_preview
