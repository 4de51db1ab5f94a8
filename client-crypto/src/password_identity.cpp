// The password-derived identity: Argon2id over the OPRF output and the password.
#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <string>

#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/crypto/labels.hpp"

namespace tirna::crypto::identity {
namespace {

// These three costs are inputs to the hash. Changing any of them gives a different seed, and so a
// different identity, for the same password.
constexpr std::uint32_t kArgonPasses = 2;
constexpr std::uint32_t kArgonMemoryKib = 19456;
constexpr std::uint32_t kArgonLanes = 1;

// Unicode scalar values of UTF-8 text: every byte that does not continue a sequence.
std::size_t character_count(std::string_view text) {
  // Continuation bytes have the form 10xxxxxx. For example, "é" is C3 A9: C3 is counted, A9 masks
  // to 0x80 and is not, so the result is 1.
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The salt is SHA-256 over a fixed label and the login name, so any device can recompute it
// without storing anything. The name is hashed exactly as given; a different spelling or letter
// case leads to another seed.
std::array<std::uint8_t, crypto_hash_sha256_BYTES> password_salt(std::string_view login_name) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> salt{};
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, common::as_bytes(labels::kPasswordSalt).data(), labels::kPasswordSalt.size());
  crypto_hash_sha256_update(&state, common::as_bytes(login_name).data(), login_name.size());
  crypto_hash_sha256_final(&state, salt.data());
  return salt;
}

}  // namespace

Result<SecretBytes> derive_seed_from_password(std::string_view login_name, std::string_view password,
                                              ByteView oprf_output) {
  const auto salt = password_salt(login_name);
  // The order is part of the derivation: OPRF output first, then the password.
  SecretBytes input(oprf_output.begin(), oprf_output.end());
  input.insert(input.end(), password.begin(), password.end());
  SecretBytes seed(Identity::kSeedSize);
  const std::size_t input_size = input.size();
  // Argon2 holds the password length in 32 bits, so a longer input gets the library's own error
  // code without a call.
  const int rc = input_size > 0xFFFFFFFFu
                     ? ARGON2_PWD_TOO_LONG
                     : argon2id_hash_raw(kArgonPasses, kArgonMemoryKib, kArgonLanes, input.data(), input_size,
                                         salt.data(), salt.size(), seed.data(), seed.size());
  if (rc != ARGON2_OK) {
    return common::fail(common::message_over("crypto-identity-derive-seed-from-password-2",
                                             common::Error(argon2_error_message(rc))));
  }
  return seed;
}

// The minimum is counted in characters, not bytes, and is checked before the costly hash. It is
// enforced only here; derive_seed_from_password accepts shorter passwords.
Result<Identity> from_password(std::string_view login_name, std::string_view password, ByteView oprf_output) {
  if (character_count(password) < MIN_PASSWORD_LEN) {
    return common::fail(common::message_error("crypto-identity-from-password-1",
                                              {{"MIN_PASSWORD_LEN", std::to_string(MIN_PASSWORD_LEN)}}));
  }
  TIRNA_TRY(auto seed, derive_seed_from_password(login_name, password, oprf_output));
  return Identity::from_seed(Seed(seed.data(), Identity::kSeedSize));
}

}  // namespace tirna::crypto::identity
