/*
 * Accepts a key change only when the old key and the new key have both signed the same statement
 * about the address and new key.
 */
#include "tirna/crypto/key_change.hpp"

#include "ed25519.hpp"
#include "tirna/common/statement.hpp"

namespace tirna::crypto {

bool verify_key_change(ByteView old_key, ByteView address, ByteView new_key, ByteView old_signature,
                       ByteView new_signature) {
  const common::Bytes statement = common::key_change_statement(address, new_key);
  return ed25519_verify(old_key, statement, old_signature) && ed25519_verify(new_key, statement, new_signature);
}

}  // namespace tirna::crypto
