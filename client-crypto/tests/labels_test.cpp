/*
 * Pins the domain labels by length, by shape and by exact text, so that an accidental edit to one
 * fails here.
 */
#include "tirna/crypto/labels.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tirna::crypto {
namespace {

// The length is in bytes without a terminator; the form is a regular expression for the whole
// label.
struct LabelCase {
  std::string_view label;
  std::size_t length;
  const char* form;
};

// Each label has the length and shape that its format fixes; a change here changes every peer's bytes.
TEST(Labels, HaveTheirFixedLengthAndForm) {
  const char* hyphenated = "tirna(-[a-z0-9]+)*-v[0-9]+";
  const LabelCase cases[] = {
      {labels::kOprfInput, 20, "tirna(-[a-z0-9]+)*-v[0-9]+:"},
      {labels::kPasswordSalt, 29, "tirna(-[a-z0-9]+)*-v[0-9]+:"},
      {labels::kHistoryTransfer, 25, hyphenated},
      {labels::kHistoryRequest, 24, hyphenated},
      {labels::kHistoryCode, 21, hyphenated},
      {labels::kSframeMediaKey, 25, "tirna( [a-z0-9]+)* v[0-9]+"},
      {labels::kSframeSenderKey, 26, "tirna( [a-z0-9]+)* v[0-9]+"},
      {labels::kBlob, 13, "tirna-blob-v[0-9]+"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.label.size(), c.length) << c.label;
    // regex_match must consume the whole label, so a stray character at either end fails.
    EXPECT_TRUE(std::regex_match(std::string(c.label), std::regex(c.form))) << c.label;
  }
  // The shape would still accept another word or version number, so the exact text is compared as
  // well.
  EXPECT_EQ(labels::kOprfInput, "tirna-oprf-input-v1:");
  EXPECT_EQ(labels::kPasswordSalt, "tirna-login-password-salt-v1:");
  EXPECT_EQ(labels::kHistoryTransfer, "tirna-history-transfer-v1");
  EXPECT_EQ(labels::kHistoryRequest, "tirna-history-request-v1");
  EXPECT_EQ(labels::kHistoryCode, "tirna-history-code-v1");
  EXPECT_EQ(labels::kSframeMediaKey, "tirna sframe media key v1");
  EXPECT_EQ(labels::kSframeSenderKey, "tirna sframe sender key v1");
  EXPECT_EQ(labels::kBlob, "tirna-blob-v1");
}

}  // namespace
}  // namespace tirna::crypto
