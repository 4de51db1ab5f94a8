#pragma once
// Key-change proofs: when an account's identity key changes, the key-change statement of the
// user's address and the new key is signed by the old key and by the new one. Other clients check
// it before they take the new key in place of the one they knew.

#include "tirna/common/bytes.hpp"

namespace tirna::crypto {

using common::ByteView;

// True when both signatures are valid over the statement of `address` and `new_key`: the old
// one under `old_key`, the new one under `new_key`. Every failure is false.
bool verify_key_change(ByteView old_key, ByteView address, ByteView new_key, ByteView old_signature,
                       ByteView new_signature);

}  // namespace tirna::crypto
