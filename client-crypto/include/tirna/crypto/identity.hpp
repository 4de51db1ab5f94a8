#pragma once
// The account identity: one Ed25519 key pair made from a 32-byte seed, reachable from the
// profile's key-value store, from the 24-word recovery phrase, or from the login name and password.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/crypto/kv_store.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::crypto {

using common::ByteView;
using common::Bytes;
using common::Result;
using common::SecretBytes;
using platform::async::Task;

class Identity;

using Signature = std::array<std::uint8_t, 64>;
using PublicKey = std::array<std::uint8_t, 32>;
using Seed = std::span<const std::uint8_t, 32>;

// The key-value entry that holds the account seed (exactly 32 bytes, nothing else).
inline constexpr std::string_view kLoginSigningKey = "login_signing_key";

// The least number of characters (Unicode scalar values) of a password.
inline constexpr std::size_t MIN_PASSWORD_LEN = 10;

namespace identity {
// Stores the identity's seed under `entry` (the account's own key unless another entry is named).
Task<Result<void>> save(KvStore& store, const Identity& identity, std::string_view entry = kLoginSigningKey);
Result<std::string> to_mnemonic(const Identity& identity);
Signature sign(const Identity& identity, ByteView message);
}  // namespace identity

// Immutable once made; its secret bytes are wiped when it is dropped.
class Identity {
 public:
  static constexpr std::size_t kSeedSize = 32;

  // RFC 8032 key generation; every 32-byte value is a valid seed.
  static Identity from_seed(Seed seed);

  const PublicKey& public_key() const noexcept { return public_key_; }

 private:
  Identity() = default;
  // The seed leaves the identity only towards the store and the recovery phrase.
  ByteView seed() const noexcept { return ByteView(secret_key_).first(kSeedSize); }

  friend Task<Result<void>> identity::save(KvStore&, const Identity&, std::string_view);
  friend Result<std::string> identity::to_mnemonic(const Identity&);
  friend Signature identity::sign(const Identity&, ByteView);

  SecretBytes secret_key_;  // the signing form of the Ed25519 library: seed, then public key
  PublicKey public_key_{};
};

namespace identity {

// The stored identity, or a new one that has just been stored.
Task<Result<Identity>> load_or_create(KvStore& store);
// The phrase's identity, saved to the store.
Task<Result<Identity>> restore_from_mnemonic(KvStore& store, std::string_view phrase);
// The 24-word BIP-39 English phrase of the seed: lower case, single spaces.
Result<Identity> from_mnemonic(std::string_view phrase);
// True when the phrase gives exactly `public_key`; every failure is false.
bool matches_mnemonic(ByteView public_key, std::string_view phrase);

// The password-derived identity: Argon2id over the 64-byte OPRF output and the password.
// Takes the Argon2id time and 19456 KiB on the calling thread.
Result<Identity> from_password(std::string_view login_name, std::string_view password, ByteView oprf_output);
// The Argon2id step of from_password: the 32-byte seed.
Result<SecretBytes> derive_seed_from_password(std::string_view login_name, std::string_view password,
                                              ByteView oprf_output);

}  // namespace identity
}  // namespace tirna::crypto
