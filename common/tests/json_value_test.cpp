// Generic JSON values read under the whole-body rules.

#include <gtest/gtest.h>

#include <string>

#include "json_test_support.hpp"
#include "tirna/common/json/value.hpp"

namespace tirna::common::json {
namespace {

using testing::fault_of;

// Keys sort by byte value, which puts "B" before "a". The second "a" replaces the first
// completely, even though one is a number and the other an object.
TEST(JsonValue, ObjectsSortKeysAndKeepTheLastDuplicate) {
  const auto value = json_value_from_str("{\"b\":1,\"a\":2,\"B\":3,\"a\":{\"z\":null,\"y\":[]}}");
  ASSERT_TRUE(value) << value.error().text();
  EXPECT_EQ(value->dump(), "{\"B\":3,\"a\":{\"y\":[],\"z\":null},\"b\":1}");
}

// Integers from the smallest signed to the largest unsigned 64-bit value stay integers, and one
// step beyond either end becomes a double. "-0" is a double so that its sign survives, and "1e2"
// is one because of its exponent, although its value is whole.
TEST(JsonValue, NumbersStayExactWhenTheyFit) {
  const auto value = json_value_from_slice(as_bytes(
      "[18446744073709551615,-9223372036854775808,18446744073709551616,-9223372036854775809,-0,1.5,1e2,0]"));
  ASSERT_TRUE(value) << value.error().text();
  const auto& a = *value;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_EQ(a[0].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_TRUE(a[1].is_number_integer() && !a[1].is_number_unsigned());
  EXPECT_EQ(a[1].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(a[2].is_number_float());
  EXPECT_TRUE(a[3].is_number_float());
  EXPECT_TRUE(a[4].is_number_float());
  EXPECT_TRUE(std::signbit(a[4].get<double>()));
  EXPECT_TRUE(a[5].is_number_float());
  EXPECT_TRUE(a[6].is_number_float());
  EXPECT_TRUE(a[7].is_number_unsigned());
}

TEST(JsonValue, WholeBodyAndNesting) {
  // Nests objects instead of arrays, so a depth of 2 gives {"a":{"a":1}}. The limit is the same
  // 127 as for arrays.
  auto nested = [](int depth) {
    std::string body;
    for (int i = 0; i < depth; ++i) body += "{\"a\":";
    body += "1";
    for (int i = 0; i < depth; ++i) body += "}";
    return body;
  };
  EXPECT_TRUE(json_value_from_str(nested(127)));
  EXPECT_EQ(fault_of(json_value_from_str(nested(128))), Fault::nesting_too_deep);
  EXPECT_EQ(fault_of(json_value_from_str("")), Fault::end_of_input);
  // The byte order mark is refused here too, even before a valid literal.
  EXPECT_EQ(fault_of(json_value_from_str("\xEF\xBB\xBFnull")), Fault::expected_value);
  EXPECT_EQ(fault_of(json_value_from_str("null null")), Fault::trailing_characters);
  // Too large for a double, so it is a fault and not infinity.
  EXPECT_EQ(fault_of(json_value_from_str("1e999")), Fault::number_too_large);
  EXPECT_EQ(fault_of(json_value_from_slice(as_bytes("[\"\xFF\"]"))), Fault::invalid_utf8);
  EXPECT_EQ(fault_of(json_value_from_str("{\"a\":1,}")), Fault::trailing_comma);
  EXPECT_EQ(fault_of(json_value_from_str("[1 2]")), Fault::expected_comma_or_bracket);
  // White space is allowed around every token and disappears in the dump.
  const auto spaced = json_value_from_str(" \r\n\t{ \"a\" : [ true , false ] }\n");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->dump(), "{\"a\":[true,false]}");
}

}  // namespace
}  // namespace tirna::common::json
