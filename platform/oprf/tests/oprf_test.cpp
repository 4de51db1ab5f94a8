/*
 * Runs client and server against each other in one process: derive a key, blind, evaluate,
 * finalize. Published vectors pin each stage's bytes, and random blinds show that the output
 * depends on input and key alone. The remaining tests cover refusals and length limits, and check
 * expand_message_xmd by itself, since the hashing steps rest on it.
 */
#include "tirna/platform/oprf/oprf.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tirna/common/hex.hpp"

namespace tirna::platform::oprf {
namespace {

Bytes from_hex(std::string_view hex) { return common::from_hex(hex).value(); }

using common::to_hex;

// Takes the file's first entry; the vector test asserts that it is the expected suite and mode.
nlohmann::json suite() {
  std::ifstream file(TIRNA_OPRF_VECTORS);
  return nlohmann::json::parse(file).at(0);
}

TEST(Oprf, Rfc9497VectorsRunThroughClientAndServer) {
  const auto s = suite();
  ASSERT_EQ(s.at("identifier"), "ristretto255-SHA512");
  ASSERT_EQ(s.at("mode"), 0);

  auto key = derive_key_pair(from_hex(s.at("seed").get<std::string>()), from_hex(s.at("keyInfo").get<std::string>()));
  ASSERT_TRUE(key);
  EXPECT_EQ(to_hex(key->private_key), s.at("skSm").get<std::string>());

  ASSERT_FALSE(s.at("vectors").empty());
  for (const auto& v : s.at("vectors")) {
    const Bytes input = from_hex(v.at("Input").get<std::string>());
    const Bytes fixed = from_hex(v.at("Blind").get<std::string>());
    // The vector's blind replaces the random one, which makes the blinded element reproducible.
    auto blinded = blind(input, ByteView(fixed));
    ASSERT_TRUE(blinded);
    EXPECT_EQ(to_hex(blinded->blinded_element), v.at("BlindedElement").get<std::string>());

    // Each stage takes the previous stage's computed result, not the vector's, so the whole
    // exchange is tested as well as its steps.
    auto evaluated = blind_evaluate(key->private_key, blinded->blinded_element);
    ASSERT_TRUE(evaluated);
    EXPECT_EQ(to_hex(*evaluated), v.at("EvaluationElement").get<std::string>());

    auto output = finalize(input, blinded->blind, *evaluated);
    ASSERT_TRUE(output);
    EXPECT_EQ(to_hex(*output), v.at("Output").get<std::string>());
  }
}

TEST(Oprf, RandomBlindsGiveTheSameOutput) {
  const Bytes input = from_hex("5a5a5a");
  const auto key = derive_key_pair(Bytes(32, 7), {});
  ASSERT_TRUE(key);
  auto first = blind(input);
  auto second = blind(input);
  ASSERT_TRUE(first && second);
  // Equal elements would mean that both calls drew the same blind.
  EXPECT_NE(first->blinded_element, second->blinded_element);
  auto a = finalize(input, first->blind, *blind_evaluate(key->private_key, first->blinded_element));
  auto b = finalize(input, second->blind, *blind_evaluate(key->private_key, second->blinded_element));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

TEST(Oprf, FinalizeRefusesElementsThatDoNotDeserialize) {
  auto blinded = blind(from_hex("00"));
  ASSERT_TRUE(blinded);
  Bytes not_canonical(32, 0xff);
  // In order: one byte short, the identity, a non-canonical encoding, and one byte too long.
  for (const Bytes& bad : {Bytes(31, 1), Bytes(32, 0), not_canonical, Bytes(33, 0)}) {
    auto result = finalize(from_hex("00"), blinded->blind, bad);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), kDeserializeError);
    EXPECT_TRUE(is_deserialize_failure(result.error()));
  }
  // The key is a valid non-zero scalar, so the refusal comes from the identity element.
  EXPECT_FALSE(blind_evaluate(Bytes(32, 1), Bytes(32, 0)));
}

TEST(Oprf, FinalizeRefusesAnInputLongerThan65535Bytes) {
  // 65536 is the first length that needs a third byte. Blinding accepts it; the limit belongs to
  // finalize.
  const Bytes input(65536, 'x');
  auto blinded = blind(input);
  ASSERT_TRUE(blinded);
  // The blinded element stands for the server's answer: it is a valid element, so the call gets as
  // far as the length check.
  auto result = finalize(input, blinded->blind, blinded->blinded_element);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), kInputLengthError);
  EXPECT_FALSE(is_deserialize_failure(result.error()));
  // The longest allowed input passes. That the blind was made for another input does not matter,
  // as finalize cannot tell.
  EXPECT_TRUE(finalize(Bytes(65535, 'x'), blinded->blind, blinded->blinded_element));
}

// The temporary Bytes lives until the end of the full expression, so the view is valid during the
// call.
TEST(Oprf, BlindRefusesAZeroBlind) { EXPECT_FALSE(blind(from_hex("00"), ByteView(Bytes(32, 0)))); }

struct XmdCase {
  std::string_view message;
  std::size_t length;
  std::string_view uniform;
};

TEST(ExpandMessageXmd, Rfc9380Sha512Vectors) {
  const std::string dst = "QUUX-V01-CS02-with-expander-SHA512-256";
  // 0x20 is one block cut to 32 bytes; 0x80 is two full blocks and so exercises the chaining.
  const XmdCase cases[] = {
      {"", 0x20, "6b9a7312411d92f921c6f68ca0b6380730a1a4d982c507211a90964c394179ba"},
      {"abc", 0x20, "0da749f12fbe5483eb066a5f595055679b976e93abe9be6f0f6318bce7aca8dc"},
      {"abc", 0x80,
       "7f1dddd13c08b543f2e2037b14cefb255b44c83cc397c1786d975653e36a6b11bdd7732d8b38adb4a0edc26a0cef4bb4521713"
       "5456e58fbca1703cd6032cb1347ee720b87972d63fbf232587043ed2901bce7f22610c0419751c065922b488431851041310ad"
       "659e4b23520e1772ab29dcdeb2002222a363f0c2b1c972b3efe1"},
  };
  for (const auto& c : cases) {
    auto out = expand_message_xmd(common::as_bytes(c.message), common::as_bytes(dst), c.length);
    ASSERT_TRUE(out);
    EXPECT_EQ(to_hex(*out), c.uniform) << c.message << " " << c.length;
  }
  // 16321 bytes would need block number 256, one more than a byte can count.
  EXPECT_FALSE(expand_message_xmd({}, common::as_bytes(dst), 255 * 64 + 1));
  // A 256-byte DST does not fit its one-byte size.
  EXPECT_FALSE(expand_message_xmd({}, Bytes(256, 'a'), 32));
}

}  // namespace
}  // namespace tirna::platform::oprf
