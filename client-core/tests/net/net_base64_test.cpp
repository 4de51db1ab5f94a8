// Standard base64 with padding.

#include <gtest/gtest.h>

#include "tirna/core/net/base64.hpp"
#include "tirna/core/net/registration.hpp"

namespace tirna::core::net_tests {
namespace {

// Pins down the base64 helpers from both sides: known vectors, a round trip over each byte value,
// and strict refusal with a non-empty error text.
TEST(NetBase64, DecodesPaddedStandardBase64) {
  EXPECT_EQ(*from_b64(""), common::Bytes{});
  EXPECT_EQ(*from_b64("Zg=="), (common::Bytes{'f'}));
  EXPECT_EQ(*from_b64("Zm9vYg=="), (common::Bytes{'f', 'o', 'o', 'b'}));
  // The bytes FB FF split into the sextets 62, 63 and 60, which gives both characters that differ
  // from the URL-safe alphabet.
  EXPECT_EQ(*from_b64("+/8="), (common::Bytes{0xFB, 0xFF}));
}

TEST(NetBase64, EncodesWithPaddingAndRoundTrips) {
  EXPECT_EQ(to_b64({}), "");
  EXPECT_EQ(to_b64(common::as_bytes("f")), "Zg==");
  EXPECT_EQ(to_b64(common::as_bytes("foob")), "Zm9vYg==");
  common::Bytes all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(*from_b64(to_b64(all)), all);
}

TEST(NetBase64, RefusesEverythingElse) {
  // "Zh==" has valid letters and padding, but its unused low bits are not zero; the one accepted
  // spelling of 'f' is "Zg==".
  for (const char* bad : {"Zg", "Zg=", "Zm9vYg", "-_8=", "Zg== ", " Zg==", "Z===", "Zm9v\nYmFy", "Zg==Zg==", "Zh=="}) {
    const auto decoded = from_b64(bad);
    ASSERT_FALSE(decoded) << bad;
    EXPECT_NE(decoded.error().text(), "");
  }
}

TEST(NetRegistration, DefaultIsOpen) { EXPECT_EQ(default_registration(), "open"); }

}  // namespace
}  // namespace tirna::core::net_tests
