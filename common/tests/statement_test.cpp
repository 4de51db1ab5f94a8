/*
 * Fixes the exact bytes of the statements: a label ending in a zero byte, the first field, another
 * zero byte, then the second field. Account deletion differs, joining a label that ends in a colon
 * to the UUID text. Changing a label or separator changes the bytes of the statement, so sizes are
 * checked as well.
 */
#include "tirna/common/statement.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tirna::common {
namespace {

// Takes string views so that zero bytes inside a literal survive; without the "sv" suffix a
// literal would end at its first zero.
Bytes concat(std::initializer_list<std::string_view> parts) {
  Bytes out;
  for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

using namespace std::string_view_literals;

TEST(Statement, LabelsHaveTheFixedForm) {
  const std::regex form("tirna-[a-z]+-[a-z]+-v[0-9]");
  EXPECT_EQ(kKeyChangeLabel.size(), 19u);
  EXPECT_EQ(kDeviceCertLabel.size(), 20u);
  EXPECT_NE(kKeyChangeLabel, kDeviceCertLabel);
  for (auto label : {kKeyChangeLabel, kDeviceCertLabel}) {
    EXPECT_TRUE(std::regex_match(std::string(label), form)) << label;
  }
  EXPECT_EQ(kAccountDeleteLabel.size(), 24u);
  EXPECT_TRUE(std::regex_match(std::string(kAccountDeleteLabel), std::regex("tirna-[a-z]+-[a-z]+-v[0-9]:")));
}

TEST(Statement, Layout) {
  const Bytes label = concat({"lbl\0"sv});
  EXPECT_EQ(signed_statement(label, as_bytes("ab"), as_bytes("xyz")), concat({"lbl\0ab\0xyz"sv}));
  EXPECT_EQ(signed_statement(label, {}, as_bytes("xyz")), concat({"lbl\0\0xyz"sv}));
  EXPECT_EQ(signed_statement(label, {}, {}), concat({"lbl\0\0"sv}));
  EXPECT_EQ(signed_statement(label, as_bytes("a\0b"sv), {}), concat({"lbl\0a\0b\0"sv}));
}

TEST(Statement, KindsUseTheirLabelWithItsZeroByte) {
  const std::string address = "bob@node.example";  // 16 bytes
  const Bytes key(32, 0x5A);
  const Bytes key_change = key_change_statement(as_bytes(address), key);
  // 19 label bytes + 1 zero + 16 address bytes + 1 zero + 32 key bytes = 69; the device label is
  // one byte longer.
  ASSERT_EQ(key_change.size(), 69u);
  EXPECT_EQ(key_change, signed_statement(concat({kKeyChangeLabel, "\0"sv}), as_bytes(address), key));

  const Bytes device = device_cert_statement(as_bytes(address), key);
  EXPECT_EQ(device.size(), 70u);
  EXPECT_EQ(device, signed_statement(concat({kDeviceCertLabel, "\0"sv}), as_bytes(address), key));
}

TEST(Statement, AccountDeletionIsTheLabelAndTheUserId) {
  // Given in uppercase to show that the statement writes lowercase: 24 label bytes + 36 = 60.
  const auto id = Uuid::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
  ASSERT_TRUE(id);
  const Bytes statement = account_delete_statement(*id);
  EXPECT_EQ(statement, concat({"tirna-account-delete-v1:6f9619ff-8b86-d011-b42d-00cf4fc964ff"sv}));
  EXPECT_EQ(statement.size(), 60u);
}

}  // namespace
}  // namespace tirna::common
