/*
 * Pins Uuid against one sample value: several spellings must parse to the same sixteen octets,
 * near misses must be refused, and formatting must give one fixed spelling. The parse tests walk
 * tables of literals and print the offending text on failure. Generated ids are checked for their
 * fixed bits and for a round trip through text, and ordering is checked both directly and through
 * std::set.
 */
#include "tirna/common/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace tirna::common {
namespace {

// The sixteen values all differ, so an octet that is swapped, dropped or read twice breaks the
// comparison.
constexpr Uuid::Octets kOctets{0x67, 0xe5, 0x50, 0x44, 0x10, 0xb1, 0x42, 0x6f,
                               0x92, 0x47, 0xbb, 0x68, 0x0e, 0x5f, 0xe0, 0xc8};

TEST(Uuid, ReadsEveryAcceptedForm) {
  for (const char* text : {
           "67e55044-10b1-426f-9247-bb680e5fe0c8",
           "67E55044-10B1-426F-9247-BB680E5FE0C8",
           "67e5504410b1426f9247bb680e5fe0c8",
           "67E5504410b1426f9247BB680E5FE0C8",
           "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
           "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
           "URN:UUID:67E55044-10B1-426F-9247-BB680E5FE0C8",
           "Urn:Uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
       }) {
    const auto parsed = Uuid::parse(text);
    // An assertion, not an expectation: the next line dereferences the result, which must hold a
    // value.
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->octets(), kOctets) << text;
  }
}

TEST(Uuid, RefusesEverythingElse) {
  // Braces and the urn prefix go with the hyphenated form alone and do not combine, so wrapping
  // the bare 32 digits is refused although the bare digits themselves parse.
  for (const char* text : {
           "",
           "67e55044-10b1-426f-9247-bb680e5fe0c",    // 35
           "67e55044-10b1-426f-9247-bb680e5fe0c88",  // 37
           "67e5504410b1426f9247bb680e5fe0c",        // 31 digits
           "67e5504410b1426f9247bb680e5fe0c8a",      // 33 digits
           "67e55044-10b1-426f-9247-bb680e5fe0cg",   // not a digit
           "67e55044410b1-426f-9247-bb680e5fe0c8",   // hyphen misplaced
           "67e55044-10b1-426f-9247+bb680e5fe0c8",
           "67e55044-10b1-426f-9247bb680e5fe0c8-",
           "{67e55044-10b1-426f-9247-bb680e5fe0c8",
           "(67e55044-10b1-426f-9247-bb680e5fe0c8)",
           "{67e5504410b1426f9247bb680e5fe0c8}",
           "urn:uuid:67e5504410b1426f9247bb680e5fe0c8",
           "urn:uuix:67e55044-10b1-426f-9247-bb680e5fe0c8",
           "urn:uuid:{67e55044-10b1-426f-9247-bb680e5fe0c8}",
           " 67e55044-10b1-426f-9247-bb680e5fe0c8",
           "+7e55044-10b1-426f-9247-bb680e5fe0c8",
       }) {
    EXPECT_FALSE(Uuid::parse(text)) << text;
  }
}

TEST(Uuid, WritesHyphenatedLowerCase) {
  EXPECT_EQ(Uuid(kOctets).to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
  EXPECT_EQ(Uuid().to_string(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(Uuid::parse("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF")->to_string(), "ffffffff-ffff-ffff-ffff-ffffffffffff");
}

TEST(Uuid, RandomV4CarriesVersionAndVariantAndDiffers) {
  std::unordered_set<Uuid> seen;
  for (int i = 0; i < 64; ++i) {
    const Uuid id = Uuid::random_v4();
    // The version sits in the high half of octet 6 and the variant in the top two bits of octet 8.
    // In the sample above, 0x42 >> 4 is 4 and 0x92 >> 6 is 2.
    EXPECT_EQ(id.octets()[6] >> 4, 4);
    EXPECT_EQ(id.octets()[8] >> 6, 2);
    EXPECT_EQ(Uuid::parse(id.to_string()), id);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, OrdersByBytes) {
  // The larger byte of `low` comes last and that of `high` first, so a comparison that started
  // from the last octet would reverse the order.
  const auto low = *Uuid::parse("00000000-0000-0000-0000-0000000000ff");
  const auto high = *Uuid::parse("01000000-0000-0000-0000-000000000000");
  EXPECT_LT(low, high);
  EXPECT_EQ((std::set<Uuid>{high, low, high}).size(), 2u);
}

}  // namespace
}  // namespace tirna::common
