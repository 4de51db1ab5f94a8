// OPRF mode 0x00 over ristretto255 with SHA-512 (RFC 9497), built on libsodium's group operations.
#include "tirna/common/try.hpp"
#include "tirna/platform/oprf/oprf.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tirna::platform::oprf {
namespace {

using common::as_bytes;

// contextString = "OPRFV1-" || I2OSP(mode, 1) || "-" || identifier, with mode 0x00.
constexpr char kContextText[] = "OPRFV1-\x00-ristretto255-SHA512";
// The size is given explicitly because the text holds a zero byte: a view built from the pointer
// alone would stop after the 7 characters of "OPRFV1-" instead of covering all 28.
constexpr std::string_view kContext{kContextText, sizeof kContextText - 1};

Bytes concat(std::string_view a, std::string_view b) {
  Bytes out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Domain separation tag for hashing inputs to the group, built once on first use: 12 + 28 = 40
// bytes.
const Bytes& group_dst() {
  static const Bytes dst = concat("HashToGroup-", kContext);
  return dst;
}
// Unlike the group tag, this prefix has no trailing hyphen; adding one would change every derived
// key.
const Bytes& derive_key_pair_dst() {
  static const Bytes dst = concat("DeriveKeyPair", kContext);
  return dst;
}

// Big-endian, so 32 becomes 00 20. Higher bits are dropped, which is why callers check that
// lengths fit in two bytes first.
void append_u16(Bytes& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// A scalar of exactly 32 bytes, reduced modulo the group order and not zero.
Result<SecretBytes> read_scalar(ByteView bytes, const char* what) {
  if (bytes.size() != kScalarSize) return common::fail(std::string(what) + ": wrong length");
  // The reduction takes 64 bytes. Scalars are little-endian, so zeros after the 32 input bytes
  // leave the value unchanged.
  SecretBytes wide(crypto_core_ristretto255_NONREDUCEDSCALARBYTES, 0);
  std::copy(bytes.begin(), bytes.end(), wide.begin());
  SecretBytes scalar(kScalarSize);
  crypto_core_ristretto255_scalar_reduce(scalar.data(), wide.data());
  // Tested after the reduction, so a multiple of the group order is refused as well as plain zero.
  if (sodium_is_zero(scalar.data(), scalar.size())) return common::fail(std::string(what) + ": zero scalar");
  return scalar;
}

// A canonical encoding of a group element other than the identity.
Result<ByteView> read_element(ByteView bytes) {
  // The length is tested first because the validity check reads 32 bytes. All zeros encode the
  // identity. The result is a view of the caller's bytes and lives only as long as they do.
  if (bytes.size() != kElementSize || sodium_is_zero(bytes.data(), bytes.size()) ||
      crypto_core_ristretto255_is_valid_point(bytes.data()) != 1) {
    return common::fail(deserialize_error());
  }
  return bytes;
}

// scalar * element; the product of a non-zero scalar and a non-identity element is never the
// identity in a prime-order group, so a failure here means a bad argument.
Result<Bytes> multiply(const SecretBytes& scalar, ByteView element) {
  Bytes out(kElementSize);
  if (crypto_scalarmult_ristretto255(out.data(), scalar.data(), element.data()) != 0) {
    return common::fail("InvalidInputError");
  }
  return out;
}

SecretBytes random_blind() {
  std::array<std::uint8_t, crypto_core_ristretto255_NONREDUCEDSCALARBYTES> wide{};
  SecretBytes scalar(kScalarSize);
  do {
    // Reducing 64 random bytes instead of 32 keeps the scalar's distribution practically uniform.
    randombytes_buf(wide.data(), wide.size());
    crypto_core_ristretto255_scalar_reduce(scalar.data(), wide.data());
  } while (sodium_is_zero(scalar.data(), scalar.size()));
  // These bytes determine the blind, so they are wiped like the secret itself.
  sodium_memzero(wide.data(), wide.size());
  return scalar;
}

// HashToScalar with the given DST.
SecretBytes hash_to_scalar(ByteView input, ByteView dst) {
  // 64 bytes with a DST under 256 bytes: expand_message_xmd cannot fail here.
  const SecretBytes uniform = *expand_message_xmd(input, dst, crypto_core_ristretto255_HASHBYTES);
  // The result can be zero, however unlikely; derive_key_pair tests for that and tries again.
  SecretBytes scalar(kScalarSize);
  crypto_core_ristretto255_scalar_reduce(scalar.data(), uniform.data());
  return scalar;
}

// HashToGroup: hash_to_ristretto255 of RFC 9380 with the suite's DST.
Result<Bytes> hash_to_group(ByteView input) {
  TIRNA_TRY(auto uniform, expand_message_xmd(input, group_dst(), crypto_core_ristretto255_HASHBYTES));
  Bytes element(kElementSize);
  crypto_core_ristretto255_from_hash(element.data(), uniform.data());
  return element;
}

}  // namespace

Result<BlindResult> blind(ByteView input, std::optional<ByteView> fixed_blind) {
  BlindResult result;
  if (fixed_blind) {
    // A fixed blind is stored in reduced form, and zero is refused. The caller must keep
    // `result.blind`, since finalize needs the same scalar to undo the blinding.
    TIRNA_TRY(auto scalar, read_scalar(*fixed_blind, "blind"));
    result.blind = std::move(scalar);
  } else {
    result.blind = random_blind();
  }
  TIRNA_TRY(auto point, hash_to_group(input));
  // An input that hashes to the identity would stay the identity under any blind, so it is refused
  // before multiplying.
  if (sodium_is_zero(point.data(), point.size())) return common::fail("InvalidInputError");
  TIRNA_TRY(auto blinded, multiply(result.blind, point));
  result.blinded_element = std::move(blinded);
  return result;
}

common::Error deserialize_error() {
  return common::Error::with_detail(kDeserializeError, std::make_shared<DeserializeFailure>());
}

// Looks for the detail's type and not the message, so another error with the same text does not
// match.
bool is_deserialize_failure(const common::Error& error) noexcept { return error.find<DeserializeFailure>() != nullptr; }

Result<SecretBytes> finalize(ByteView input, ByteView blind, ByteView evaluated_element) {
  TIRNA_TRY(auto element, read_element(evaluated_element));
  TIRNA_TRY(auto scalar, read_scalar(blind, "blind"));
  SecretBytes inverse(kScalarSize);
  // With blind r, server key k and hashed input P, the server returns k * (r * P). Multiplying by
  // the inverse of r leaves k * P, which no longer depends on the blind. read_scalar has ruled out
  // zero, which has no inverse.
  crypto_core_ristretto255_scalar_invert(inverse.data(), scalar.data());
  TIRNA_TRY(auto unblinded, multiply(inverse, element));
  // Past this limit the two-byte prefix would wrap: 65536 would be written as 00 00. An unreadable
  // element or bad blind is reported before the length.
  if (input.size() > 0xFFFF) return common::fail(kInputLengthError);

  // The hash covers length of input, input, length of element, element, then "Finalize". The
  // length prefixes mark where each part ends.
  Bytes prefix;
  append_u16(prefix, input.size());
  Bytes middle;
  append_u16(middle, kElementSize);
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, prefix.data(), prefix.size());
  crypto_hash_sha512_update(&state, input.data(), input.size());
  crypto_hash_sha512_update(&state, middle.data(), middle.size());
  crypto_hash_sha512_update(&state, unblinded.data(), unblinded.size());
  const ByteView label = as_bytes("Finalize");
  crypto_hash_sha512_update(&state, label.data(), label.size());
  SecretBytes output(kOutputSize);
  crypto_hash_sha512_final(&state, output.data());
  sodium_memzero(&state, sizeof state);
  return output;
}

// The element is read before the key, so when both are bad the caller gets the deserialize
// failure.
Result<Bytes> blind_evaluate(ByteView private_key, ByteView blinded_element) {
  TIRNA_TRY(auto element, read_element(blinded_element));
  TIRNA_TRY(auto key, read_scalar(private_key, "private key"));
  return multiply(key, element);
}

Result<KeyPair> derive_key_pair(ByteView seed, ByteView info) {
  if (seed.size() != 32 || info.size() > 0xFFFF) return common::fail("DeriveKeyPair: bad seed or info length");
  // Layout: seed, two-byte info length, info, counter. With an empty info that is 32 + 2 + 0 + 1 =
  // 35 bytes.
  SecretBytes derive_input(seed.begin(), seed.end());
  derive_input.push_back(static_cast<std::uint8_t>(info.size() >> 8));
  derive_input.push_back(static_cast<std::uint8_t>(info.size()));
  derive_input.insert(derive_input.end(), info.begin(), info.end());
  derive_input.push_back(0);  // the counter
  for (unsigned counter = 0; counter <= 255; ++counter) {
    // Only the last byte changes between rounds, so the same seed and info always lead to the same
    // key.
    derive_input.back() = static_cast<std::uint8_t>(counter);
    SecretBytes scalar = hash_to_scalar(derive_input, derive_key_pair_dst());
    // Zero is no usable private key; the next counter value gives a new hash.
    if (sodium_is_zero(scalar.data(), scalar.size())) continue;
    KeyPair pair;
    pair.public_key.resize(kElementSize);
    // The public key is the scalar times the group's generator, and as the scalar is not zero it
    // is not the identity.
    crypto_scalarmult_ristretto255_base(pair.public_key.data(), scalar.data());
    pair.private_key = std::move(scalar);
    return pair;
  }
  // Reached only if all 256 counter values gave zero.
  return common::fail("DeriveKeyPairError");
}

}  // namespace tirna::platform::oprf
