/*
 * A safety number is built from two parties' addresses and keys, and these tests fix each step of
 * it. Each party's address and key are hashed over many rounds into a half, each half becomes 30
 * digits, and the two are joined in sorted order so that both sides get the same number.
 */
#include "tirna/crypto/safety_number.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "test_support.hpp"

namespace tirna::crypto {
namespace {

using common::as_bytes;

const common::Bytes kAliceKey(32, 0xA1);
const common::Bytes kBobKey(32, 0xB0);

std::string alice_and_bob() {
  return safety_number(as_bytes("alice@node.example"), kAliceKey, as_bytes("bob@node.example"), kBobKey);
}

TEST(SafetyNumber, IsSixtyDigitsAndSymmetric) {
  const std::string number = alice_and_bob();
  ASSERT_EQ(number.size(), 60u);
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(number, safety_number(as_bytes("bob@node.example"), kBobKey, as_bytes("alice@node.example"), kAliceKey));
  // Putting the smaller half first makes the order of the arguments irrelevant. Comparing as text
  // is enough because both halves have 30 digits.
  EXPECT_LE(number.substr(0, 30), number.substr(30));
}

TEST(SafetyNumber, HalfIsFiftyTwoHundredRoundsAfterTheFirstHash) {
  // The half written out step by step, independently of the implementation's loop.
  const common::ByteView address = as_bytes("alice@node.example");
  std::array<std::uint8_t, 64> h{};
  // The first hash covers a zero byte, the address and the key; each later round covers the
  // previous hash and the key again.
  common::Bytes first{0};
  first.insert(first.end(), address.begin(), address.end());
  first.insert(first.end(), kAliceKey.begin(), kAliceKey.end());
  crypto_hash_sha512(h.data(), first.data(), first.size());
  std::array<std::uint8_t, 64> at5199{};
  // Runs one round past the expected 5200 and keeps round 5199, so a count that is off by one
  // either way is caught.
  for (int i = 1; i <= 5201; ++i) {
    common::Bytes next(h.begin(), h.end());
    next.insert(next.end(), kAliceKey.begin(), kAliceKey.end());
    crypto_hash_sha512(h.data(), next.data(), next.size());
    if (i == 5199) at5199 = h;
    if (i == 5200) {
      EXPECT_EQ(safety_number_half(address, kAliceKey), h);
    }
  }
  EXPECT_NE(safety_number_half(address, kAliceKey), at5199);
  EXPECT_NE(safety_number_half(address, kAliceKey), h);
}

TEST(SafetyNumber, DigitsKeepLeadingZeros) {
  // Groups of 0, 9999 (< 10,000) and 2^40 - 1 (1099511627775 % 100000 = 27775).
  const common::Bytes digest = testing::from_hex(
      "0000000000"
      "000000270f"
      "ffffffffff"
      "00000186a0"  // 100,000 -> 00000
      "0000000001"
      "0000018769");  // 100,201 -> 00201
  // Every five bytes form a big-endian number, taken modulo 100000 and padded to five digits:
  // 0x270f is 9999 and gives 09999.
  EXPECT_EQ(safety_digits(digest), "000000999927775000000000100201");
}

TEST(SafetyNumber, ChangesWithEveryInputByte) {
  const std::string base = alice_and_bob();
  common::Bytes key = kBobKey;
  // Flips one bit in the last byte, so a key that was cut short before hashing would show.
  key[31] ^= 1;
  EXPECT_NE(base, safety_number(as_bytes("alice@node.example"), kAliceKey, as_bytes("bob@node.example"), key));
  EXPECT_NE(base, safety_number(as_bytes("alice@node.example"), kAliceKey, as_bytes("bob@node.exampl"), kBobKey));
  EXPECT_NE(base, safety_number(as_bytes("Alice@node.example"), kAliceKey, as_bytes("bob@node.example"), kBobKey));
}

TEST(SafetyNumber, SamePartyTwiceGivesItsHalfTwice) {
  const std::string number =
      safety_number(as_bytes("alice@node.example"), kAliceKey, as_bytes("alice@node.example"), kAliceKey);
  EXPECT_EQ(number.substr(0, 30), number.substr(30));
  // Ties the pieces together: a party's 30 digits are safety_digits of its safety_number_half.
  EXPECT_EQ(number.substr(0, 30), safety_digits(safety_number_half(as_bytes("alice@node.example"), kAliceKey)));
}

}  // namespace
}  // namespace tirna::crypto
