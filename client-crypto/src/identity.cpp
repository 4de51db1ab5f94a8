/*
 * Creates, stores and restores an Ed25519 signing identity, whose seed is what both the key store
 * and the recovery phrase hold. `load_or_create` reads the seed or makes a new one, and
 * `restore_from_mnemonic` takes it from a phrase and saves it. Every path ends in `from_seed`, so
 * the same seed yields the same key pair.
 */
#include "tirna/crypto/identity.hpp"

#include <sodium.h>

#include <algorithm>

#include "bip39.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"

namespace tirna::crypto {

Identity Identity::from_seed(Seed seed) {
  Identity identity;
  // Sized beforehand because libsodium writes the whole secret key through the raw pointer.
  identity.secret_key_.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_seed_keypair(identity.public_key_.data(), identity.secret_key_.data(), seed.data());
  return identity;
}

namespace identity {

Task<Result<Identity>> load_or_create(KvStore& store) {
  TIRNA_CO_TRY(auto stored, co_await store.get(kLoginSigningKey));
  if (!stored.has_value()) {
    SecretBytes seed(Identity::kSeedSize);
    randombytes_buf(seed.data(), seed.size());
    // The seed is stored before the identity is handed out, so that a caller does not start using
    // a key that was never saved.
    TIRNA_CO_CHECK(co_await store.put(kLoginSigningKey, seed));
    co_return Identity::from_seed(Seed(seed.data(), Identity::kSeedSize));
  }
  Bytes& bytes = *stored;
  const bool valid = bytes.size() == Identity::kSeedSize;
  std::optional<Identity> identity;
  if (valid) identity = Identity::from_seed(Seed(bytes.data(), Identity::kSeedSize));
  // The bytes read from the store are wiped before the size check can return, so a malformed entry
  // is cleared too. Such an entry is reported as an error and not replaced by a new key.
  common::secure_zero(bytes.data(), bytes.size());
  if (!valid) co_return common::fail(common::message_error("crypto-identity-load-or-create-1"));
  co_return std::move(*identity);
}

Task<Result<void>> save(KvStore& store, const Identity& identity, std::string_view entry) {
  co_return co_await store.put(entry, identity.seed());
}

Task<Result<Identity>> restore_from_mnemonic(KvStore& store, std::string_view phrase) {
  auto identity = from_mnemonic(phrase);
  // Returning here leaves the stored identity untouched when the phrase is invalid.
  if (!identity) co_return identity;
  TIRNA_CO_CHECK(co_await save(store, *identity));
  co_return identity;
}

Result<std::string> to_mnemonic(const Identity& identity) {
  auto phrase = bip39::encode(identity.seed());
  if (!phrase) return common::fail(common::message_over("crypto-identity-to-mnemonic-1", phrase.error()));
  return phrase;
}

Result<Identity> from_mnemonic(std::string_view phrase) {
  auto entropy = bip39::decode(phrase);
  if (!entropy) return common::fail(common::message_over("crypto-identity-from-mnemonic-1", entropy.error()));
  // Shorter phrases can be valid in themselves: 12 words decode to 16 bytes, and only 24 words
  // give the 32 bytes of a seed.
  if (entropy->size() != Identity::kSeedSize) {
    return common::fail(common::message_error("crypto-identity-from-mnemonic-2"));
  }
  return Identity::from_seed(Seed(entropy->data(), Identity::kSeedSize));
}

bool matches_mnemonic(ByteView public_key, std::string_view phrase) {
  // The identity built here is wiped when it goes out of scope.
  const auto identity = from_mnemonic(phrase);
  // An invalid phrase simply counts as no match.
  return identity && std::ranges::equal(identity->public_key(), public_key);
}

Signature sign(const Identity& identity, ByteView message) {
  Signature signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), identity.secret_key_.data());
  return signature;
}

}  // namespace identity
}  // namespace tirna::crypto
