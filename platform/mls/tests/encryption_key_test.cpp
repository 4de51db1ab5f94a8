#include <gtest/gtest.h>

#include "test_support.hpp"
#include "tirna/platform/hpke/primitives.hpp"
#include "tirna/platform/mls/cipher_suite.hpp"

namespace tirna::platform::mls {
namespace {

using testing::unhex;

// A group only takes X25519 keys it can encrypt to without giving the secret away: 32 bytes, in
// canonical form, of large order. The refused points are exactly those X25519 maps every key to
// zero with, which the primitive beneath refuses as well.
TEST(EncryptionKey, OnlyCanonicalKeysOfLargeOrderAreUsable) {
  const auto pair = *hpke::generate_key_pair();
  EXPECT_TRUE(usable_encryption_key(pair.public_key));
  const Bytes small_order[] = {
      Bytes(32, 0),
      unhex("0100000000000000000000000000000000000000000000000000000000000000"),
      unhex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
      unhex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"),
      unhex("5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157"),
  };
  for (const auto& key : small_order) {
    EXPECT_FALSE(usable_encryption_key(key)) << common::to_hex(key);
    EXPECT_FALSE(hpke::x25519(pair.private_key, key)) << common::to_hex(key) << " is of small order";
  }
  Bytes top_bit = pair.public_key;
  top_bit[31] |= 0x80;
  const Bytes not_canonical[] = {
      top_bit,
      unhex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),  // 2^255 - 19, that is 0
      unhex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),  // and 1
      Bytes(pair.public_key.begin(), pair.public_key.end() - 1),
      [&] {
        Bytes longer = pair.public_key;
        longer.push_back(0);
        return longer;
      }(),
  };
  for (const auto& key : not_canonical) EXPECT_FALSE(usable_encryption_key(key)) << common::to_hex(key);
}

}  // namespace
}  // namespace tirna::platform::mls
