/*
 * Checks that bytes are written as lowercase hex and read in either case, that empty text gives no
 * bytes, and that odd lengths, blanks and signs are refused.
 */
#include "tirna/common/hex.hpp"

#include <gtest/gtest.h>

namespace tirna::common {
namespace {

TEST(Hex, RoundTripsAndRefusesWhatIsNotHex) {
  const Bytes bytes{0x00, 0x01, 0xab, 0xff};
  EXPECT_EQ(to_hex(bytes), "0001abff");
  EXPECT_EQ(from_hex("0001ABff"), bytes);
  EXPECT_EQ(from_hex(""), Bytes{});
  for (const char* bad : {"0", "abc", "0g", " 00", "+1"}) EXPECT_EQ(from_hex(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tirna::common
