// The record reading rules, on a small record with one field of each presence.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json_test_support.hpp"
#include "tirna/common/json/record.hpp"

namespace {

// `kind` and `id` are required, `note` is optional and `flag` has a default. The initialiser of
// `flag` is false while the record below defaults it to true, so a true value after reading shows
// that the record's default was applied.
struct Probe {
  std::string kind;
  std::int64_t id = 0;
  std::optional<std::string> note;
  bool flag = false;
};

// Both members may be missing from the input, which lets an empty array or object read as a whole
// Holder.
struct Holder {
  std::optional<Probe> probe;
  std::vector<Probe> probes;
};

}  // namespace

// The strings are the JSON keys, and the order of the tuple is the order of elements in the array
// form. Moving a field therefore changes which arrays are accepted, and also which missing key is
// reported first.
template <>
struct tirna::common::json::Record<Probe> {
  // This name shows up in error texts, as in "expected struct Probe with 4 elements".
  static constexpr std::string_view name = "Probe";
  static constexpr auto fields = std::tuple{
      field("kind", &Probe::kind),
      field("id", &Probe::id),
      field("note", &Probe::note),
      field("flag", &Probe::flag, defaults_to(true)),
  };
};

// An optional field normally needs its place in the array form, as `note` does in Probe.
// `may_end_array` lifts that for `probe`, and `defaults_to_empty` lets the list be left out too.
template <>
struct tirna::common::json::Record<Holder> {
  static constexpr std::string_view name = "Holder";
  static constexpr auto fields = std::tuple{
      field("probe", &Holder::probe, may_end_array),
      field("probes", &Holder::probes, defaults_to_empty),
  };
};

namespace tirna::common::json {
namespace {

using testing::fault_of;

struct Case {
  const char* body;
  std::optional<Fault> fault;  // none: the body reads
};

// Reads each body as a Probe and compares the fault. `fault_of` returns none both for success and
// for an error without reading details, so success itself is checked separately.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto result = read<Probe>(c.body);
    EXPECT_EQ(fault_of(result), c.fault) << c.body << " -> "
                                         << (result ? std::string("read") : result.error().text());
    if (c.fault) {
      EXPECT_FALSE(result.has_value()) << c.body;
    } else {
      EXPECT_TRUE(result.has_value()) << c.body;
    }
  }
}

// Rules for the body as a whole: one value, with white space allowed around it and nothing else
// after it. A byte order mark is not white space. Input that stops early is told apart from input
// that is wrong: "nul" could still have become a literal and gives `end_of_input`, while "nulx"
// gives `invalid_literal`.
TEST(JsonRecord, WholeBodyRules) {
  expect_cases({
      {"", Fault::end_of_input},
      {" \t\r\n", Fault::end_of_input},
      {"\xEF\xBB\xBF{\"kind\":\"k\",\"id\":1}", Fault::expected_value},
      {"{\"kind\":\"k\",\"id\":1}\n  \n", std::nullopt},
      {"{\"kind\":\"k\",\"id\":1} {}", Fault::trailing_characters},
      {"{\"kind\":\"k\",\"id\":1},", Fault::trailing_characters},
      {"{\"kind\":\"k\",\"id\":1}x", Fault::trailing_characters},
      {"{\"kind\":\"k\",\"id\":1", Fault::end_of_input},
      {"{\"kind\":\"k\",\"id\":1,}", Fault::trailing_comma},
      {"{\"kind\":\"k\" \"id\":1}", Fault::expected_comma_or_brace},
      {"{\"kind\" \"k\"}", Fault::expected_colon},
      {"{kind:\"k\"}", Fault::key_must_be_string},
      {"\"kind\"", Fault::wrong_kind},
      {"nul", Fault::end_of_input},
      {"nulx", Fault::invalid_literal},
      {"{\"kind\":\"k\",\"id\":1,\"x\":tru}", Fault::invalid_literal},
      {"{\"kind\":\"k\",\"id\":1,\"x\":@}", Fault::expected_value},
  });
}

TEST(JsonRecord, KeysAreExactAndNotRepeated) {
  expect_cases({
      {"{\"kind\":\"a\",\"kind\":\"a\",\"id\":1}", Fault::duplicate_key},
      {"{\"kind\":\"a\",\"id\":1,\"kind\":\"a\"}", Fault::duplicate_key},
      {"{\"note\":null,\"kind\":\"a\",\"id\":1,\"note\":null}", Fault::duplicate_key},
      {"{\"x\":1,\"kind\":\"a\",\"x\":[2],\"id\":1,\"x\":{}}", std::nullopt},
      {"{\"Kind\":\"a\",\"id\":1}", Fault::missing_key},
      {"{\"\\u006bind\":\"a\",\"id\":1}", std::nullopt},
      {"{\"\\u006bind\":\"a\",\"kind\":\"b\",\"id\":1}", Fault::duplicate_key},
  });
  const auto dup = read<Probe>("{\"kind\":\"a\",\"id\":1,\"id\":2}");
  ASSERT_FALSE(dup);
  // The second `id` with its quotes fills columns 20 to 23, so column 24 is the colon right after
  // it.
  EXPECT_EQ(dup.error().text(), "duplicate field `id` at line 1 column 24");
}

// Absent and null are different things. Null is accepted for the optional `note` and refused for
// `kind` and for `flag`, whose default stands in for a missing key and not for a null.
TEST(JsonRecord, PresenceRules) {
  expect_cases({
      {"{\"kind\":null,\"id\":1}", Fault::wrong_kind},    // required
      {"{\"kind\":\"a\",\"id\":1,\"flag\":null}", Fault::wrong_kind},  // default covers absence only
      {"{\"kind\":\"a\",\"id\":1,\"note\":5}", Fault::wrong_kind},
  });
  // The keys come in another order than the declared one, an empty string satisfies a required
  // field, and the missing `flag` becomes true.
  const auto read_back = read<Probe>("{\"id\":-4,\"note\":null,\"kind\":\"\"}");
  ASSERT_TRUE(read_back) << read_back.error().text();
  EXPECT_EQ(read_back->kind, "");
  EXPECT_EQ(read_back->id, -4);
  EXPECT_EQ(read_back->note, std::nullopt);
  EXPECT_TRUE(read_back->flag);

  // Blanks inside a string are kept, and an explicit false beats the default of true.
  const auto explicit_values = read<Probe>("{\"kind\":\" a \",\"id\":1,\"note\":\"n\",\"flag\":false}");
  ASSERT_TRUE(explicit_values);
  EXPECT_EQ(explicit_values->kind, " a ");
  EXPECT_EQ(explicit_values->note, "n");
  EXPECT_FALSE(explicit_values->flag);

  const auto both_missing = read<Probe>("{\n\"note\":\"n\"}");
  ASSERT_FALSE(both_missing);
  EXPECT_EQ(both_missing.error().text(), "missing field `kind` at line 2 column 12");
}

// A record may also be an array with its fields in declared order. Elements may be left off the
// end only where the field allows it: `flag` has a default, so three elements are enough, while
// `note` must be present at least as null. An element too many is a fault, and so is a comma
// before the bracket.
TEST(JsonRecord, ArrayForm) {
  expect_cases({
      {"[\"k\",1,null,false]", std::nullopt},
      {"[\"k\",1,\"n\"]", std::nullopt},
      {"[\"k\",1,\"n\",true,5]", Fault::trailing_characters},
      {"[\"k\",1,\"n\",true,]", Fault::trailing_comma},
      {"[\"k\",1,\"n\",]", Fault::trailing_comma},
      {"[\"k\" 1]", Fault::expected_comma_or_bracket},
      {"[\"k\",1,\"n\",null]", Fault::wrong_kind},
      {"[1,\"k\"]", Fault::wrong_kind},
  });
  const auto short_form = read<Probe>("[\"k\",1]");
  ASSERT_FALSE(short_form);
  EXPECT_EQ(fault_of(short_form), Fault::invalid_length);
  // The text gives the full count of 4 although 3 elements would have been accepted. Column 7 is
  // the closing bracket.
  EXPECT_EQ(short_form.error().text(), "invalid length 2, expected struct Probe with 4 elements at line 1 column 7");
  const auto defaulted = read<Probe>("[\"k\",7,null]");
  ASSERT_TRUE(defaulted);
  EXPECT_EQ(defaulted->id, 7);
  EXPECT_TRUE(defaulted->flag);

  // A record left off the end of its holder's array form, and a defaulted list.
  const auto holder = read<Holder>("[]");
  ASSERT_TRUE(holder);
  EXPECT_FALSE(holder->probe.has_value());
  EXPECT_TRUE(holder->probes.empty());
  // The two forms can be mixed: here the holder and its first probe are arrays, and the probe in
  // the list is an object.
  const auto nested = read<Holder>("[[\"k\",1,null],[{\"kind\":\"q\",\"id\":2}]]");
  ASSERT_TRUE(nested) << nested.error().text();
  EXPECT_EQ(nested->probe->kind, "k");
  ASSERT_EQ(nested->probes.size(), 1u);
  EXPECT_EQ(nested->probes[0].id, 2);
  // As with `flag`, the default covers a missing key and not a null.
  EXPECT_EQ(fault_of(read<Holder>("{\"probes\":null}")), Fault::wrong_kind);
  EXPECT_EQ(read<Holder>("5").error().text(), "invalid type: integer, expected struct Holder at line 1 column 1");
}

// The fault depends on the spelling first and the target type second. Malformed text such as "01"
// is `invalid_number` for all three types. A fraction, an exponent or "-0" is `wrong_kind` even
// when the value is whole. A proper integer that does not fit is `integer_out_of_range`, so "-5"
// fails for the unsigned type alone.
TEST(JsonRecord, IntegerKinds) {
  struct IntCase {
    const char* value;
    std::optional<Fault> as_i64, as_u64, as_i32;
  };
  const auto wrong = Fault::wrong_kind;
  const auto range = Fault::integer_out_of_range;
  // Left empty on purpose: `fault_of` returns an empty optional for a successful read.
  const std::optional<Fault> ok;
  const std::vector<IntCase> cases = {
      {"0", ok, ok, ok},
      {"-5", ok, range, ok},
      {"1.0", wrong, wrong, wrong},
      {"1e0", wrong, wrong, wrong},
      {"1E3", wrong, wrong, wrong},
      {"-0", wrong, wrong, wrong},
      {"01", Fault::invalid_number, Fault::invalid_number, Fault::invalid_number},
      {"-", Fault::invalid_number, Fault::invalid_number, Fault::invalid_number},
      {"1.", Fault::invalid_number, Fault::invalid_number, Fault::invalid_number},
      {"\"5\"", wrong, wrong, wrong},
      {"null", wrong, wrong, wrong},
      {"true", wrong, wrong, wrong},
      {"9223372036854775807", ok, ok, range},
      {"9223372036854775808", range, ok, range},
      {"-9223372036854775808", ok, range, range},
      {"-9223372036854775809", range, range, range},
      {"18446744073709551615", range, ok, range},
      {"18446744073709551616", range, range, range},
      {"2147483647", ok, ok, ok},
      {"2147483648", ok, ok, range},
      {"-2147483648", ok, range, ok},
      {"-2147483649", ok, range, range},
  };
  for (const auto& c : cases) {
    // Wrapping the value in a one-element array lets a tuple choose the integer type that is read.
    const std::string body = std::string("[") + c.value + "]";
    EXPECT_EQ(fault_of(read<std::tuple<std::int64_t>>(body)), c.as_i64) << c.value << " as i64";
    EXPECT_EQ(fault_of(read<std::tuple<std::uint64_t>>(body)), c.as_u64) << c.value << " as u64";
    EXPECT_EQ(fault_of(read<std::tuple<std::int32_t>>(body)), c.as_i32) << c.value << " as i32";
  }
  // The table shows just that the extremes are accepted; these lines check that the values arrive
  // unchanged.
  EXPECT_EQ(std::get<0>(*read<std::tuple<std::int64_t>>("[-9223372036854775808]")), INT64_MIN);
  EXPECT_EQ(std::get<0>(*read<std::tuple<std::uint64_t>>("[18446744073709551615]")), UINT64_MAX);
  EXPECT_EQ(std::get<0>(*read<std::tuple<std::int32_t>>("[-2147483648]")), INT32_MIN);
}

TEST(JsonRecord, NumbersAndBytes) {
  EXPECT_DOUBLE_EQ(*read<double>("-1.5e2"), -150.0);
  EXPECT_DOUBLE_EQ(*read<double>("7"), 7.0);
  // Too small a number becomes zero, while one too large for a double is a fault.
  EXPECT_EQ(*read<double>("1e-400"), 0.0);
  EXPECT_EQ(fault_of(read<double>("1e400")), Fault::number_too_large);
  EXPECT_EQ(fault_of(read<double>("\"1\"")), Fault::wrong_kind);
  EXPECT_EQ(*read<float>("0.1"), 0.1f);
  // 1e39 fits a double but exceeds the largest float, about 3.4e38. For a float target that gives
  // infinity and not a fault.
  EXPECT_EQ(*read<float>("1e39"), std::numeric_limits<float>::infinity());

  // Bytes are read from an array of integers from 0 to 255. Text is refused, even when it would be
  // valid base64.
  EXPECT_EQ(*read<std::vector<std::uint8_t>>("[0, 255, 7]"), (std::vector<std::uint8_t>{0, 255, 7}));
  EXPECT_EQ(fault_of(read<std::vector<std::uint8_t>>("[256]")), Fault::integer_out_of_range);
  EXPECT_EQ(fault_of(read<std::vector<std::uint8_t>>("[-1]")), Fault::integer_out_of_range);
  EXPECT_EQ(fault_of(read<std::vector<std::uint8_t>>("[1.0]")), Fault::wrong_kind);
  EXPECT_EQ(fault_of(read<std::vector<std::uint8_t>>("\"AAE=\"")), Fault::wrong_kind);
}

TEST(JsonRecord, Strings) {
  // The last two escapes are a surrogate pair for one character: 0x10000 + (0x3d << 10) + 0x200 =
  // 0x1F600, which is the four bytes F0 9F 98 80 in UTF-8.
  EXPECT_EQ(*read<std::string>(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")"), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(*read<std::string>("\"\xD0\xB4\xD0\xB0\""), "\xD0\xB4\xD0\xB0");
  const std::vector<std::pair<const char*, Fault>> bad = {
      {"\"a", Fault::end_of_input},
      {"\"a\\x\"", Fault::invalid_escape},
      {"\"\\u12G4\"", Fault::invalid_escape},
      {"\"a\nb\"", Fault::control_character},
      {"\"\\ud83d\"", Fault::unpaired_surrogate},
      {"\"\\ude00\"", Fault::unpaired_surrogate},
      {"\"\\ud83d\\u0041\"", Fault::unpaired_surrogate},
      {"\"\xC3\"", Fault::invalid_utf8},
      {"\"\xC0\xAF\"", Fault::invalid_utf8},          // overlong
      {"\"\xED\xA0\x80\"", Fault::invalid_utf8},      // encoded surrogate
      {"\"\xF4\x90\x80\x80\"", Fault::invalid_utf8},  // beyond U+10FFFF
      {"\"\xFF\"", Fault::invalid_utf8},
  };
  for (const auto& [body, fault] : bad) EXPECT_EQ(fault_of(read<std::string>(body)), fault) << body;
}

// The value of an unknown key is walked over without being decoded. A bad byte or a lone surrogate
// in its strings therefore passes, although both are faults in a string that is read. Whatever
// decides where the value ends or whether it is well formed is still checked: commas, colons,
// brackets, escapes, control characters and numbers.
TEST(JsonRecord, SkippedValuesAreCheckedOnlyForForm) {
  expect_cases({
      {"{\"kind\":\"k\",\"id\":1,\"x\":\"\xFF\\ud800\"}", std::nullopt},
      {"{\"kind\":\"k\",\"id\":1,\"x\":[1,{\"a\":[true,null,-2.5e3,\"s\"]},[]]}", std::nullopt},
      {"{\"kind\":\"k\",\"id\":1,\"x\":\"a\nb\"}", Fault::control_character},
      {"{\"kind\":\"k\",\"id\":1,\"x\":\"\\q\"}", Fault::invalid_escape},
      {"{\"kind\":\"k\",\"id\":1,\"x\":[1,]}", Fault::trailing_comma},
      {"{\"kind\":\"k\",\"id\":1,\"x\":{\"a\":1,}}", Fault::trailing_comma},
      {"{\"kind\":\"k\",\"id\":1,\"x\":[1}", Fault::expected_comma_or_bracket},
      {"{\"kind\":\"k\",\"id\":1,\"x\":{\"a\"]}", Fault::expected_colon},
      {"{\"kind\":\"k\",\"id\":1,\"x\":{1:2}}", Fault::key_must_be_string},
      {"{\"kind\":\"k\",\"id\":1,\"x\":01}", Fault::invalid_number},
      {"{\"kind\":\"k\",\"id\":1,\"x\":[[[", Fault::end_of_input},
      // The unknown key itself is checked in full.
      {"{\"kind\":\"k\",\"id\":1,\"\xFF\":1}", Fault::invalid_utf8},
  });
}

TEST(JsonRecord, DeepNestingInsideUnknownKeyIsSkipped) {
  // Far above the 127 levels allowed for values that are read, so the skipping must not count
  // against that budget. It must also not use stack for each level.
  constexpr int depth = 100000;
  std::string body = "{\"kind\":\"k\",\"x\":";
  for (int i = 0; i < depth; ++i) body += i % 2 ? "{\"a\":" : "[";
  body += "0";
  // Closes in reverse order of opening: odd levels are objects and even ones arrays. Since `id`
  // comes after them, a miscounted level would show up as a fault or a missing key.
  for (int i = depth - 1; i >= 0; --i) body += i % 2 ? "}" : "]";
  body += ",\"id\":3}";
  const auto result = read<Probe>(body);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->id, 3);
}

TEST(JsonRecord, NestingBudget) {
  // Builds `depth` arrays inside one another, so a depth of 2 gives "[[]]".
  auto nested_lists = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
  };
  // 127 open arrays are the most that can be read; the 128th is refused.
  EXPECT_TRUE(read<nlohmann::json>(nested_lists(127)));
  EXPECT_EQ(fault_of(read<nlohmann::json>(nested_lists(128))), Fault::nesting_too_deep);
  // The record's own object spends one of the budget too.
  const std::string inside = "{\"kind\":\"k\",\"id\":1,\"note\":null,\"v\":" + nested_lists(126) + "}";
  EXPECT_TRUE(read<Probe>(inside));
  using Deep = std::vector<std::vector<std::vector<int>>>;
  EXPECT_TRUE(read<Deep>("[[[]]]"));
  // A fourth bracket stands where an int is expected, so the fault is about the type and not about
  // the depth.
  EXPECT_EQ(fault_of(read<Deep>("[[[[]]]]")), Fault::wrong_kind);
}

TEST(JsonRecord, Uuids) {
  // This reading is the reference. Upper case, bare digits, braces and the URN prefix in any case
  // must all give an equal value.
  const char* hyphenated = "\"67e55044-10b1-426f-9247-bb680e5fe0c8\"";
  const auto expected = read<Uuid>(hyphenated);
  ASSERT_TRUE(expected) << expected.error().text();
  for (const char* body : {"\"67E55044-10B1-426F-9247-BB680E5FE0C8\"", "\"67e5504410b1426f9247bb680e5fe0c8\"",
                           "\"{67e55044-10b1-426f-9247-bb680e5fe0c8}\"",
                           "\"URN:UUID:67E55044-10B1-426F-9247-BB680E5FE0C8\""}) {
    const auto parsed = read<Uuid>(body);
    ASSERT_TRUE(parsed) << body;
    EXPECT_EQ(*parsed, *expected) << body;
  }
  // The first two have 35 and 37 characters, lengths that match no accepted form. A string that
  // fails is `not_a_uuid`; a value that is no string at all is `wrong_kind`.
  for (const char* body : {"\"67e55044-10b1-426f-9247-bb680e5fe0c\"", "\"67e55044-10b1-426f-9247-bb680e5fe0c88\"",
                           "\"\"", "\"not a uuid\""}) {
    EXPECT_EQ(fault_of(read<Uuid>(body)), Fault::not_a_uuid) << body;
  }
  // These numbers are the first octets of the UUID above, 0x67, 0xe5, 0x50 and 0x44. A UUID is
  // read from text and not from a list of its octets.
  EXPECT_EQ(fault_of(read<Uuid>("[103,229,80,68]")), Fault::wrong_kind);
  EXPECT_EQ(fault_of(read<Uuid>("null")), Fault::wrong_kind);
}

TEST(JsonRecord, Maps) {
  using IntMap = std::map<std::int64_t, std::string>;
  // Unlike a record, a map accepts a repeated key and keeps the last value, "c" for 5.
  const auto read_back = read<IntMap>("{\"5\":\"a\",\"-3\":\"b\",\"5\":\"c\"}");
  ASSERT_TRUE(read_back) << read_back.error().text();
  EXPECT_EQ(*read_back, (IntMap{{5, "c"}, {-3, "b"}}));
  for (const char* bad : {"{\" 5\":\"a\"}", "{\"5 \":\"a\"}", "{\"05\":\"a\"}", "{\"1.5\":\"a\"}", "{\"+5\":\"a\"}",
                          "{\"x\":\"a\"}", "{\"5x\":\"a\"}", "{\"\\u0035\":\"a\"}", "{\"-0\":\"a\"}",
                          "{\"9223372036854775808\":\"a\"}", "{\"5\":null}", "[]"}) {
    EXPECT_FALSE(read<IntMap>(bad)) << bad;
  }
  using TextMap = std::map<std::string, std::string>;
  EXPECT_EQ(*read<TextMap>("{}"), TextMap{});
  EXPECT_EQ(*read<TextMap>("{\"a b\":\"1\",\"a b\":\"2\"}"), (TextMap{{"a b", "2"}}));
  using UuidMap = std::map<Uuid, int>;
  // Keys accept the same spellings as UUID values, here upper case in braces.
  const auto uuids = read<UuidMap>("{\"{67E55044-10B1-426F-9247-BB680E5FE0C8}\":1}");
  ASSERT_TRUE(uuids);
  EXPECT_EQ(uuids->begin()->first, *read<Uuid>("\"67e55044-10b1-426f-9247-bb680e5fe0c8\""));
  EXPECT_EQ(fault_of(read<UuidMap>("{\"abc\":1}")), Fault::not_a_uuid);
}

// A tuple needs exactly its number of elements, with no defaults to make up for a short array. An
// object is refused even if its keys are positions.
TEST(JsonRecord, Tuples) {
  using Triple = std::tuple<std::int64_t, std::string, bool>;
  EXPECT_EQ(*read<Triple>("[1,\"a\",true]"), (Triple{1, "a", true}));
  const auto too_short = read<Triple>("[1,\"a\"]");
  EXPECT_EQ(too_short.error().text(), "invalid length 2, expected a tuple of size 3 at line 1 column 7");
  EXPECT_EQ(fault_of(read<Triple>("[1,\"a\",true,4]")), Fault::trailing_characters);
  EXPECT_EQ(fault_of(read<Triple>("[1,\"a\",true,]")), Fault::trailing_comma);
  EXPECT_EQ(fault_of(read<Triple>("{\"0\":1}")), Fault::wrong_kind);
  EXPECT_EQ(fault_of(read<Triple>("null")), Fault::wrong_kind);
}

// Error texts may name declared fields, types and positions but must not repeat anything from the
// input. The bodies put the marker in a value, in an unknown key, in an array and in a whole body
// of the wrong type, and the last one uses a long number in place of text.
TEST(JsonRecord, ErrorsNeverQuoteTheBody) {
  const std::vector<std::string> bodies = {
      "{\"kind\":\"k\",\"id\":\"secret-token-123\"}", "\"secret-token-123\"x", "{\"secret-token-123\":1}",
      "[\"secret-token-123\"]", "{\"kind\":\"k\",\"id\":1,\"note\":\"secret-token-123\",\"kind\":1}",
      "{\"kind\":\"k\",\"id\":123456789123456789123}",
  };
  for (const auto& body : bodies) {
    const auto result = read<Probe>(body);
    ASSERT_FALSE(result) << body;
    EXPECT_EQ(result.error().text().find("secret"), std::string::npos) << result.error().text();
    EXPECT_EQ(result.error().text().find("123456789"), std::string::npos) << result.error().text();
  }
  const auto where = read<Probe>("{\n  \"kind\": \"k\",\n  \"id\": \"x\"\n}");
  ASSERT_FALSE(where);
  EXPECT_EQ(where.error().text(), "invalid type: string, expected i64 in `id` at line 3 column 9");
  // The position is also available as numbers, so callers need not take the text apart.
  const auto* detail = where.error().find<ReadError>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->line, 3u);
  EXPECT_EQ(detail->column, 9u);
}

}  // namespace
}  // namespace tirna::common::json
