#pragma once
// Links that open something in the app, as web links ("https://" or "http://" and the node's host)
// or app links ("tirna://" and the host); typed user names, user addresses and bare UUIDs; and the
// host and user-address rules shared across the system.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::common {

// What a link points to.
struct LinkKind {
  // A server's join link ("/join/").
  struct Join {
    Uuid id;
    friend bool operator==(const Join&, const Join&) = default;
  };
  // A conversation's join link ("/c/").
  struct Conversation {
    Uuid id;
    friend bool operator==(const Conversation&, const Conversation&) = default;
  };
  // A node's invite to register ("/invite/"); the code is kept as written.
  struct Invite {
    std::string code;
    friend bool operator==(const Invite&, const Invite&) = default;
  };
  // A user ("/u/"), with the fingerprint of the user's key (lower-case) when the link carries one.
  struct User {
    std::string name;
    std::optional<std::string> fingerprint;
    friend bool operator==(const User&, const User&) = default;
  };
  // A bare UUID typed without scheme or host.
  struct Id {
    Uuid id;
    friend bool operator==(const Id&, const Id&) = default;
  };

  using Value = std::variant<Join, Conversation, Invite, User, Id>;

  template <class Kind>
  requires std::is_constructible_v<Value, Kind&&> LinkKind(Kind&& kind) : value(std::forward<Kind>(kind)) {}

  Value value;

  friend bool operator==(const LinkKind&, const LinkKind&) = default;
};

struct LinkTarget {
  // Lower-case ASCII; present for links with a scheme and for addresses with "@".
  std::optional<std::string> host;
  LinkKind kind;

  friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

// The rest of `text` after a leading "https://", "http://" or "tirna://" (any ASCII case), or none.
std::optional<std::string_view> strip_scheme(std::string_view text) noexcept;

// The host of a node address or link, in ASCII lower case; a port stays part of it.
std::string link_host(std::string_view text);

// Reads a link, or a typed user name, user address ("name@host") or bare UUID.
std::optional<LinkTarget> parse_link(std::string_view text);

// The shareable path of a kind: "/join/", "/c/" (also for Id), "/invite/" or "/u/" and the value,
// for a user followed by "#" and the fingerprint. UUIDs are written hyphenated in lower case.
// Characters of a name or code that would change how the link is read ("#", "?", "/", "%" and white
// space) are percent-encoded, so that parse_link reads back what was written.
std::string link_path(const LinkKind& kind);

// `base` (the node's root web address) without its trailing "/", followed by link_path.
std::string link_url(std::string_view base, const LinkKind& kind);

// The web address ("https://" or "http://" and the host) of the node a pasted link points to;
// an app link gives "https". None for text without a scheme or that is no link.
std::optional<std::string> web_link_of(std::string_view text);

// The user name of an address on `host` (compared ignoring ASCII case), or the whole text when it
// has no "@"; none for an address on another node or with nothing before the "@".
std::optional<std::string> local_part(std::string_view address, std::string_view host);

// True if `identity` is valid UTF-8 reading exactly `name` (case matters), "@" and `host` (ASCII
// case ignored).
bool address_matches(ByteView identity, std::string_view name, std::string_view host);

// The name, "@" and the host in ASCII lower case; the name stays unchanged.
std::string user_address_text(std::string_view name, std::string_view host);

// A user on a node; its text is the identity in MLS credentials and signed statements.
struct UserAddress {
  std::string name;
  std::string host;

  std::string text() const { return user_address_text(name, host); }

  friend bool operator==(const UserAddress&, const UserAddress&) = default;
};

}  // namespace tirna::common
