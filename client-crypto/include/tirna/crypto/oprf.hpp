#pragma once
// The client's side of the password OPRF: the input built from login name and password,
// blinded for the node, and the node's evaluation unblinded into the 64-byte output.

#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::crypto::oprf {

using common::ByteView;
using common::Bytes;
using common::Result;
using common::SecretBytes;

// One sign-in attempt's state, between create and finalize.
struct OprfState {
  SecretBytes input;  // label, 4-byte big-endian length of the first part, first part, second part
  Bytes blinded;      // the 32-byte blinded element sent to the node
  SecretBytes blind;  // the non-zero blinding scalar
};

// Builds the input of the two parts (login name, password) and blinds it with a fresh blind,
// or with `fixed_blind` when given.
Result<OprfState> create(ByteView first, ByteView second, std::optional<ByteView> fixed_blind = std::nullopt);

// Unblinds the node's evaluated element (its first 32 bytes; later bytes are ignored) and
// returns the 64-byte OPRF output.
Result<SecretBytes> finalize(const OprfState& state, ByteView evaluated);

}  // namespace tirna::crypto::oprf
