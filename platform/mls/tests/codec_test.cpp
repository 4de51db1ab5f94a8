/*
 * Tests the wire codec from single length headers up to whole messages. Values must come back
 * unchanged, and malformed, truncated or overlong input must be refused. Inputs are given as hex
 * or taken from the published vectors.
 */
#include "tirna/platform/mls/codec.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "tirna/platform/mls/framing.hpp"
#include "tirna/platform/mls/ratchet_tree.hpp"

namespace tirna::platform::mls {
namespace {

using testing::unhex;

TEST(Codec, VarintRoundTripsAtEachWidthBoundary) {
  // The values sit on both sides of each change of width: 63 is the last to fit one byte and 64
  // the first to need two; 16383 is the last for two and 16384 the first for four.
  for (std::uint64_t v : std::initializer_list<std::uint64_t>{0, 63, 64, 16383, 16384, max_varint}) {
    Writer w;
    w.varint(v);
    auto back = decode(w.bytes(), [](Reader& r) { return r.varint(); });
    ASSERT_TRUE(back) << v;
    EXPECT_EQ(*back, v);
  }
  Writer w;
  // One past the maximum has no encoding, so the writer must throw and not truncate.
  EXPECT_THROW(w.varint(max_varint + 1), std::length_error);
}

// A vector's header is written once its elements are, so it must come out as a header of the final
// length at each width, ahead of bytes written before and after it, nested or not.
TEST(Codec, VectorHeaderMatchesItsLengthAtEachWidth) {
  for (std::size_t size : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{16383}, std::size_t{16384}}) {
    const Bytes body(size, 0x5a);
    Writer expected;
    expected.u8(1);
    Writer inner_header;
    // Builds the expected bytes from the inside out with `opaque`, which knows the length
    // beforehand. With a 63-byte body the inner vector takes 64 bytes, so the outer header already
    // needs two bytes while the inner one needs one.
    inner_header.opaque(body);
    expected.opaque(inner_header.bytes());
    expected.u8(2);
    Writer w;
    w.u8(1);
    w.vector([&](Writer& outer) { outer.vector([&](Writer& inner) { inner.raw(body); }); });
    w.u8(2);
    EXPECT_EQ(w.bytes(), expected.bytes()) << size;
  }
}

TEST(Codec, RefusesMalformedEncodings) {
  const auto opaque = [](Reader& r) { return r.opaque(); };
  // Each input breaks one rule. "05aabb" announces five bytes but has two, and "4005" spells a
  // length of 5 in two bytes where one would do. In "01aaff" the value itself is fine, but ff is
  // left over.
  const struct {
    const char* name;
    const char* hex;
  } cases[] = {
      {"length past the input", "05aabb"},
      {"truncated two-byte header", "40"},
      {"non-minimal two-byte header", "4005aaaaaaaaaa"},
      {"non-minimal four-byte header", "80000005aaaaaaaaaa"},
      {"reserved 0b11 prefix", "c0000000"},
      {"trailing bytes", "01aaff"},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode(unhex(c.hex), opaque)) << c.name;
  // A well-formed input, to show that the refusals above do not come from a reader that rejects
  // everything.
  EXPECT_TRUE(decode(unhex("02aabb"), opaque));
  EXPECT_FALSE(decode(unhex("02"), [](Reader& r) { return r.present(); })) << "presence octet 2";
}

TEST(Codec, RefusesMalformedMessagesAndTrees) {
  const struct {
    const char* name;
    const char* hex;
  } messages[] = {
      {"unknown protocol version", "00020001"},
      {"unknown wire format", "00010009"},
      {"empty input", ""},
  };
  for (const auto& c : messages) EXPECT_FALSE(MlsMessage::decode(unhex(c.hex))) << c.name;

  // The first byte is the length of the node vector, and each node starts with a presence octet.
  // "03000000" is thus three blank nodes, and "020102" one present node of type 2 at index 0,
  // where only a leaf may stand.
  const auto tree = [](const char* hex) { return decode(unhex(hex), RatchetTree::read); };
  EXPECT_FALSE(tree("00")) << "empty tree";
  EXPECT_FALSE(tree("0100")) << "only a blank node";
  EXPECT_FALSE(tree("03000000")) << "ends in blank nodes";
  EXPECT_FALSE(tree("020102")) << "parent node at a leaf position";

  const auto extensions = [](const char* hex) { return decode(unhex(hex), read_extensions); };
  // Six bytes hold two extensions, each a two-byte type and an empty body: types 1 and 2 here, and
  // type 1 twice in the refused input.
  EXPECT_TRUE(extensions("06000100000200"));
  EXPECT_FALSE(extensions("06000100000100")) << "duplicate extension type";
}

// Every message kind of the published vectors decodes and gives back its bytes; a byte cut off
// or appended is refused.
TEST(Codec, MessagesRefuseTruncationAndTrailingBytes) {
  const auto cases = testing::vector_file("messages.json");
  ASSERT_FALSE(cases.empty());
  for (const char* field :
       {"mls_welcome", "mls_group_info", "mls_key_package", "public_message_commit", "private_message"}) {
    const auto bytes = unhex(cases[0][field]);
    auto decoded = MlsMessage::decode(bytes);
    ASSERT_TRUE(decoded) << field;
    // Comparing the re-encoded bytes also catches a field that is read but lost or reordered on
    // writing.
    EXPECT_EQ(decoded->encode(), bytes) << field;
    EXPECT_FALSE(MlsMessage::decode(ByteView(bytes).first(bytes.size() - 1))) << field;
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(MlsMessage::decode(longer)) << field;
  }
}

}  // namespace
}  // namespace tirna::platform::mls
