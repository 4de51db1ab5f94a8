/*
 * Pins the two directions of a link: text read into a LinkTarget (an optional host plus a kind)
 * and a target written back out as a URL. Reading trims the text, takes off the scheme, lowers the
 * host and then decodes the path; text without a scheme takes a separate route, as a UUID or a
 * typed name with an optional host. Writing escapes the value so that reading it again gives the
 * same target, which the round-trip test checks through both functions. The remaining tests cover
 * the helpers that compare or rebuild addresses, where host case is ignored but name case is kept.
 */
#include "tirna/common/link.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tirna/common/username.hpp"

namespace tirna::common {

// Readable failures: the host and the written path of the kind.
void PrintTo(const LinkTarget& target, std::ostream* out) {
  *out << target.host.value_or("(no host)") << " " << target.kind.value.index() << " " << link_path(target.kind);
}

namespace {

// Lowercase on purpose: written links are compared with this text directly, and an uppercase
// spelling of the same UUID is read back as equal to kUuid.
const std::string kUuidText = "67e55044-10b1-426f-9247-bb680e5fe0c8";
// Has to stay below kUuidText, because globals in one file are initialised in order of
// declaration. The parse result is dereferenced unchecked, so the text must remain a valid UUID.
const Uuid kUuid = *Uuid::parse(kUuidText);

using User = LinkKind::User;

// Builds an expected target with a host. The host must be given in lowercase, since parsing lowers
// it before the comparison.
LinkTarget on(std::string host, LinkKind kind) { return LinkTarget{std::move(host), std::move(kind)}; }
LinkTarget hostless(LinkKind kind) { return LinkTarget{std::nullopt, std::move(kind)}; }

TEST(Link, StripScheme) {
  EXPECT_EQ(strip_scheme("http://"), std::nullopt);  // 7 bytes: too short for any scheme
  EXPECT_EQ(strip_scheme("https://"), "");
  EXPECT_EQ(strip_scheme("HTTPS://x"), "x");
  EXPECT_EQ(strip_scheme("http://node"), "node");
  EXPECT_EQ(strip_scheme("TiRnA://node/u/bob"), "node/u/bob");
  EXPECT_EQ(strip_scheme("ftp://x"), std::nullopt);
  // Leading space is not skipped here, so a caller has to trim first; parse_link accepts the same
  // kind of padding.
  EXPECT_EQ(strip_scheme(" https://x"), std::nullopt);
  EXPECT_EQ(strip_scheme("node.example"), std::nullopt);
}

// Trims, drops the scheme if there is one, cuts at the first slash and lowers the rest. The port
// counts as part of the host, so "Node.Example:8443/v1" gives "node.example:8443".
TEST(Link, Host) {
  EXPECT_EQ(link_host("  HTTPS://Node.Example:8443/v1  "), "node.example:8443");
  EXPECT_EQ(link_host("node.example/x"), "node.example");
  EXPECT_EQ(link_host("Node.Example"), "node.example");
  EXPECT_EQ(link_host("tirna://Host/c/x"), "host");
}

TEST(Link, ParsesLinks) {
  struct Case {
    std::string text;
    LinkTarget target;
  };
  // User names are decoded and then normalised, while invite codes are decoded but keep their
  // case: "Xy%41" becomes "XyA". The fragment is kept in lowercase for users, beyond ASCII too,
  // and dropped for invites. A broken escape such as "%4" stays as literal text, and a decoded
  // byte that is not UTF-8 turns into U+FFFD.
  const Case cases[] = {
      {"https://Node.Example/u/Bob%20Smith", on("node.example", User{"bob smith", {}})},
      {" https://node.example/u/bob/ ", on("node.example", User{"bob", {}})},
      {"https://node.example/u/bob///", on("node.example", User{"bob", {}})},
      {"https://node.example/u/bob#ABCD", on("node.example", User{"bob", "abcd"})},
      {"https://node.example/u/bob#", on("node.example", User{"bob", {}})},
      {"https://node.example/u/bob?x=1#ÄB", on("node.example", User{"bob", "äb"})},
      {"https://node.example/invite/Xy%41#frag", on("node.example", LinkKind::Invite{"XyA"})},
      {"https://node.example/invite/x?ref=1", on("node.example", LinkKind::Invite{"x"})},
      {"https://node.example/invite/%4", on("node.example", LinkKind::Invite{"%4"})},
      {"https://node.example/invite/%", on("node.example", LinkKind::Invite{"%"})},
      {"https://node.example/invite/a%", on("node.example", LinkKind::Invite{"a%"})},
      {"https://node.example/invite/%zz%4g", on("node.example", LinkKind::Invite{"%zz%4g"})},
      {"https://node.example/invite/%ff", on("node.example", LinkKind::Invite{"\uFFFD"})},
      {"https://node.example/join/" + kUuidText, on("node.example", LinkKind::Join{kUuid})},
      {"https://node.example/join/67E55044-10B1-426F-9247-BB680E5FE0C8", on("node.example", LinkKind::Join{kUuid})},
      {"tirna://node.example/c/" + kUuidText, on("node.example", LinkKind::Conversation{kUuid})},
      {"HTTP://NODE.example:8080/c/" + kUuidText, on("node.example:8080", LinkKind::Conversation{kUuid})},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_link(c.text), c.target) << c.text;
}

// Scheme and host ignore case but the kind segment does not, so "/U/bob" is refused. A name is
// checked after decoding: "%20" trims to nothing and "%2F" puts a slash into it, and both fail.
// The UUID with an extra "0" shows that a valid prefix is not enough.
TEST(Link, RefusesMalformedLinks) {
  for (const std::string& text : std::initializer_list<std::string>{
           "",
           "   ",
           "https://node.example/u/bob/x",
           "https://node.example/u/%2F",
           "https://node.example/u/a%2fb",
           "https://node.example/u/",
           "https://node.example/u/%20",
           "https://node.example/u/%09#ab12",
           "https://node.example/u",
           "https://node.example/U/bob",
           "https://node.example/x/bob",
           "https://node.example",
           "https://node.example/",
           "https:///u/bob",
           "https://node.example?x/u/bob",
           "https://node.example#/u/bob",
           "https://node.example/join/not-a-uuid",
           "https://node.example/c/" + kUuidText + "0",
       }) {
    EXPECT_EQ(parse_link(text), std::nullopt) << text;
  }
}

TEST(Link, ParsesTypedText) {
  struct Case {
    std::string text;
    LinkTarget target;
  };
  // Leading "@" signs are dropped first, then the last remaining "@" separates name from host:
  // "a@b@c" is name "a@b" on host "c". A bare UUID is read as an Id, but an "@" in front forces it
  // to be a name.
  const Case cases[] = {
      {kUuidText, hostless(LinkKind::Id{kUuid})}, {"  \t" + kUuidText + "\n", hostless(LinkKind::Id{kUuid})},
      {"bob", hostless(User{"bob", {}})},         {"@bob", hostless(User{"bob", {}})},
      {"@@bob", hostless(User{"bob", {}})},       {"Bob@Node.Example", on("node.example", User{"bob", {}})},
      {"a@b@c", on("c", User{"a@b", {}})},        {"@" + kUuidText, hostless(User{kUuidText, {}})},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_link(c.text), c.target) << c.text;
  // Typed names are stricter than names in links: inner white space, including U+00A0, is refused
  // here, whereas "/u/Bob%20Smith" is accepted. A host and path without a scheme is refused as
  // well, although link_host can read one.
  for (const char* text : {"bob@", "@", "@@", "bob smith", "bob/x", "bob\u00a0smith", "node.example/u/bob"}) {
    EXPECT_EQ(parse_link(text), std::nullopt) << text;
  }
}

TEST(Link, WritesShareableLinks) {
  // Trailing slashes on the base are removed, however many there are, so the path never begins
  // with a double slash.
  EXPECT_EQ(link_url("https://node.example///", User{"bob", {}}), "https://node.example/u/bob");
  EXPECT_EQ(link_url("https://node.example", User{"bob", "ab12"}), "https://node.example/u/bob#ab12");
  // An Id shares the "/c/" path with a conversation, so it comes back from parse_link as a
  // Conversation. That is why the round-trip test leaves Id out.
  EXPECT_EQ(link_url("https://node.example/", LinkKind::Id{kUuid}), "https://node.example/c/" + kUuidText);
  EXPECT_EQ(link_url("https://node.example", LinkKind::Conversation{kUuid}), "https://node.example/c/" + kUuidText);
  EXPECT_EQ(link_url("https://node.example", LinkKind::Join{kUuid}), "https://node.example/join/" + kUuidText);
  EXPECT_EQ(link_url("https://node.example", LinkKind::Invite{"Xy-z_9.A"}), "https://node.example/invite/Xy-z_9.A");
  // Characters that would end or split the path, or start an escape, are encoded, while non-ASCII
  // letters are written as they are.
  EXPECT_EQ(link_path(LinkKind::Invite{"a b#c?d%e/f"}), "/invite/a%20b%23c%3Fd%25e%2Ff");
  EXPECT_EQ(link_path(LinkKind::Invite{"код"}), "/invite/код");
}

// Whatever a name or code holds, reading the written link gives it back (names come back normalised).
TEST(Link, WrittenLinksReadBack) {
  // Each value would be damaged by some shortcut. "%41" must be written as "%2541", or reading
  // would turn it into "A"; the end of "tail " must be encoded, or the trim of the whole text
  // would remove it. None holds a slash, which cannot make the round trip.
  const char* kAwkward[] = {"a#b",       "a?b",      "50%",   "%41",     "%2F", "a%zz", "x y",
                            " padded\t", "a\u3000b", "tail ", "q?x=1#f", "код", "@at",  "a@b"};
  for (const char* value : kAwkward) {
    const LinkKind invite = LinkKind::Invite{value};
    EXPECT_EQ(parse_link(link_url("https://node.example/", invite)), on("node.example", invite)) << value;

    const User user{value, "ab12"};
    // The fragment "ab12" is already lowercase; an uppercase one would come back changed and fail
    // the comparison.
    const User read_back{normalize_username(value), "ab12"};
    EXPECT_EQ(parse_link(link_url("tirna://node.example", user)), on("node.example", read_back)) << value;
  }
  // Both elements are wrapped in LinkKind because Join and Conversation are different types and a
  // braced list needs a single one.
  for (const LinkKind& kind : {LinkKind{LinkKind::Join{kUuid}}, LinkKind{LinkKind::Conversation{kUuid}}}) {
    EXPECT_EQ(parse_link(link_url("https://node.example", kind)), on("node.example", kind));
  }
}

// A "/" cannot be read back at all; encoding it makes the link refused instead of read as a shorter
// value (an unencoded "a/" would come back as "a").
TEST(Link, SlashInValueIsRefusedRatherThanMisread) {
  EXPECT_EQ(parse_link(link_url("https://node.example", LinkKind::Invite{"a/"})), std::nullopt);
  EXPECT_EQ(parse_link(link_url("https://node.example", User{"bob/x", {}})), std::nullopt);
}

TEST(Link, WebLinkOf) {
  EXPECT_EQ(web_link_of("tirna://node.example/u/bob"), "https://node.example");
  EXPECT_EQ(web_link_of(" HTTP://Node.Example/c/" + kUuidText), "http://node.example");
  EXPECT_EQ(web_link_of("https://node.example:8443/invite/x"), "https://node.example:8443");
  EXPECT_EQ(web_link_of("bob@node.example"), std::nullopt);
  EXPECT_EQ(web_link_of("https://node.example/x/y"), std::nullopt);
  EXPECT_EQ(web_link_of(kUuidText), std::nullopt);
}

// Returns the name when the address belongs to the given host. Without an "@" the whole text is
// the name; otherwise the last "@" splits it, the hosts are compared ignoring case, and an empty
// name or a foreign host gives nothing.
TEST(Link, LocalPart) {
  EXPECT_EQ(local_part("bob@Node.Example", "node.example"), "bob");
  EXPECT_EQ(local_part("bob", "node.example"), "bob");
  EXPECT_EQ(local_part("a@b@node.example", "node.example"), "a@b");
  EXPECT_EQ(local_part("bob@other.example", "node.example"), std::nullopt);
  EXPECT_EQ(local_part("@node.example", "node.example"), std::nullopt);
  EXPECT_EQ(local_part("bob@", "node.example"), std::nullopt);
}

// Stricter than local_part: the host must be present and the name must match in case as well.
TEST(Link, AddressMatches) {
  EXPECT_TRUE(address_matches(as_bytes("bob@NODE.example"), "bob", "node.example"));
  EXPECT_FALSE(address_matches(as_bytes("bob@NODE.example"), "Bob", "node.example"));
  EXPECT_FALSE(address_matches(as_bytes("bob@other.example"), "bob", "node.example"));
  EXPECT_FALSE(address_matches(as_bytes("bob"), "bob", "node.example"));
  // Bytes that are not valid UTF-8 are refused even when the expected host holds the very same
  // byte.
  EXPECT_FALSE(address_matches(as_bytes("bob@node.example\xff"), "bob", "node.example\xff"));
  EXPECT_TRUE(address_matches(as_bytes("a@b@node.example"), "a@b", "node.example"));
}

// Only the host is lowered; the name is written exactly as given.
TEST(Link, UserAddressText) {
  EXPECT_EQ(user_address_text("bob", "Node.Example:8443"), "bob@node.example:8443");
  EXPECT_EQ(user_address_text("Bob", "NODE"), "Bob@node");
  EXPECT_EQ((UserAddress{"bob", "Node.Example"}).text(), "bob@node.example");
}

}  // namespace
}  // namespace tirna::common
