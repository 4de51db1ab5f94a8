/*
 * Builds the byte strings for signed statements: a label, then the fields it covers. Key change
 * and device certificate share one layout through signed_statement; account deletion has its own.
 */
#include "tirna/common/statement.hpp"

namespace tirna::common {
namespace {

// A label's bytes followed by its zero byte: a view over the literal, which ends in one.
ByteView terminated(std::string_view label) noexcept {
  return as_bytes(std::string_view(label.data(), label.size() + 1));
}

}  // namespace

Bytes signed_statement(ByteView label, ByteView a, ByteView b) {
  Bytes statement;
  statement.reserve(label.size() + a.size() + 1 + b.size());
  statement.insert(statement.end(), label.begin(), label.end());
  statement.insert(statement.end(), a.begin(), a.end());
  // Separates the two fields. With the label "L" and its zero byte, "x" and "y" give 4C 00 78 00
  // 79.
  statement.push_back(0x00);
  statement.insert(statement.end(), b.begin(), b.end());
  return statement;
}

Bytes key_change_statement(ByteView a, ByteView b) { return signed_statement(terminated(kKeyChangeLabel), a, b); }

Bytes device_cert_statement(ByteView a, ByteView b) { return signed_statement(terminated(kDeviceCertLabel), a, b); }

Bytes account_delete_statement(const Uuid& user_id) {
  // Here no zero byte is added between label and id.
  const std::string text = std::string(kAccountDeleteLabel) + user_id.to_string();
  const ByteView bytes = as_bytes(text);
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace tirna::common
