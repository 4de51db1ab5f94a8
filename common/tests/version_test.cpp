/*
 * Pins how a version text becomes three numbers and how two such texts compare. parse_version is
 * checked on accepted and refused inputs, version_less_than on pairs of raw texts, some of which
 * do not parse.
 */
#include "tirna/common/version.hpp"

#include <gtest/gtest.h>

namespace tirna::common {
namespace {

TEST(Version, Parses) {
  struct Case {
    const char* text;
    Version version;
  };
  // Absent numbers become 0 and whatever follows the third number is ignored, so "1.2.3.x" passes
  // while "1.x" is refused below.
  const Case cases[] = {
      {" 0.7.16 ", {0, 7, 16}},
      {"1", {1, 0, 0}},
      {"1.2", {1, 2, 0}},
      {"1.2.3.4", {1, 2, 3}},
      {"1.2.3.x", {1, 2, 3}},
      {"1.2.3-beta.1", {1, 2, 3}},
      {"1.2.3+build.5", {1, 2, 3}},
      {"1.2-rc", {1, 2, 0}},
      {"\t4294967295.0.4294967295\n", {4294967295u, 0, 4294967295u}},
      {"007.08", {7, 8, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << c.text;
}

TEST(Version, Refuses) {
  // 4294967296 is one past the largest number accepted above; it must be refused in each position,
  // not wrap to 0.
  for (const char* text : {"", "   ", "v1.2", "1..2", "1.", "1.x", "-1.2.3", "+1.2.3", "4294967296.0.0", "1.4294967296",
                           "1.2.4294967296", ".1", "1 .2", "1.2 .3", "1,2"}) {
    EXPECT_EQ(parse_version(text), std::nullopt) << text;
  }
}

TEST(Version, LessThanComparesNumerically) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  // As plain text "0.7.9" would sort after "0.7.16". An unreadable side gives false, so false does
  // not prove "greater or equal".
  const Case cases[] = {
      {"0.7.16", "0.8.0", true},    {"0.7.9", "0.7.16", true},   {"0.7.16", "0.7.16", false},
      {"1.0", "0.9.9", false},      {"0.7.16", "1", true},       {"1.2", "1.2.0", false},
      {"0.7.16", "garbage", false}, {"garbage", "9.9.9", false}, {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(version_less_than(c.a, c.b), c.less) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace tirna::common
