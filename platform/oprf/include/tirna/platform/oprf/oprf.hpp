#pragma once
// OPRF (RFC 9497), mode 0x00 (OPRF), suite ristretto255-SHA512: the client's blind and finalize,
// the server's evaluate and key derivation, and RFC 9380 expand_message_xmd with SHA-512 on
// which the suite's HashToGroup and HashToScalar rest.

#include <cstddef>
#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::platform::oprf {

using common::ByteView;
using common::Bytes;
using common::Result;
using common::SecretBytes;

inline constexpr std::size_t kElementSize = 32;
inline constexpr std::size_t kScalarSize = 32;
inline constexpr std::size_t kOutputSize = 64;

// The text of every failure to read a group element (wrong length, not canonical, identity).
inline constexpr const char* kDeserializeError = "Failure to deserialize bytes";
// The detail such a failure carries, so callers tell it apart without comparing texts.
struct DeserializeFailure final : common::ErrorDetail {};
// The error of a group element that could not be read: kDeserializeError with its detail.
common::Error deserialize_error();
bool is_deserialize_failure(const common::Error& error) noexcept;
// The text of Finalize for an input whose length does not fit in two bytes.
inline constexpr const char* kInputLengthError = "Input is longer than 65535 bytes";

// expand_message_xmd of RFC 9380 section 5.3.1 over SHA-512. `dst` is at most 255 bytes and
// `length` at most 255 * 64.
Result<SecretBytes> expand_message_xmd(ByteView message, ByteView dst, std::size_t length);

struct BlindResult {
  SecretBytes blind;      // the scalar, 32 bytes little-endian
  Bytes blinded_element;  // 32 bytes, sent to the server
};

// Blind. A random non-zero blind is drawn unless `fixed_blind` gives one (tests replay vectors).
Result<BlindResult> blind(ByteView input, std::optional<ByteView> fixed_blind = std::nullopt);

// Finalize: unblinds the server's evaluated element and hashes it with the input; 64 bytes.
Result<SecretBytes> finalize(ByteView input, ByteView blind, ByteView evaluated_element);

// BlindEvaluate on the server side with the private key `private_key` (32 bytes).
Result<Bytes> blind_evaluate(ByteView private_key, ByteView blinded_element);

struct KeyPair {
  SecretBytes private_key;
  Bytes public_key;
};

// DeriveKeyPair of RFC 9497 section 3.2.1 from a 32-byte seed and a key info text.
Result<KeyPair> derive_key_pair(ByteView seed, ByteView info);

}  // namespace tirna::platform::oprf
