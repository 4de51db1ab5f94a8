/*
 * Encrypts and opens the Welcome that lets a new member join. The group info is encrypted once
 * under a key derived from the welcome secret, and the group secrets are then sealed to each new
 * member's init key. Opening runs the other way: the member's own entry gives the joiner secret,
 * which together with the pre-shared keys gives the welcome secret, the group info and at last the
 * epoch secrets.
 */
#include "tirna/platform/mls/welcome_crypto.hpp"

#include <sodium.h>

#include <algorithm>

#include "tirna/common/try.hpp"
#include "tirna/platform/hpke/primitives.hpp"

namespace tirna::platform::mls {
namespace {

struct WelcomeKey {
  SecretBytes key;
  SecretBytes nonce;
};

// Key and nonce both follow from the welcome secret alone, so a given secret must not encrypt two
// different group infos: that would reuse the nonce under the same key.
Result<WelcomeKey> welcome_key(const CipherSuite& suite, ByteView welcome_secret) {
  TIRNA_TRY(auto key, expand_with_label(suite, welcome_secret, "key", {}, suite.key_size()));
  TIRNA_TRY(auto nonce, expand_with_label(suite, welcome_secret, "nonce", {}, suite.nonce_size()));
  return WelcomeKey{std::move(key), std::move(nonce)};
}

}  // namespace

Result<Bytes> encrypt_group_info(const CipherSuite& suite, ByteView welcome_secret, const GroupInfo& group_info) {
  TIRNA_TRY(auto key, welcome_key(suite, welcome_secret));
  Writer w;
  group_info.write(w);
  return hpke::aead_seal(suite.aead, key.key, key.nonce, {}, w.bytes());
}

// The encrypted group info is the encryption context here, so `encrypt_group_info` has to run
// first. An entry opens only alongside the same encrypted group info.
Result<EncryptedGroupSecrets> seal_group_secrets(const CipherSuite& suite, const KeyPackage& package,
                                                 const GroupSecrets& secrets, ByteView encrypted_group_info) {
  Writer w;
  secrets.write(w);
  Bytes plain = w.take();
  auto sealed = encrypt_with_label(suite, package.init_key, "Welcome", encrypted_group_info, plain);
  // Wiped before the result is examined, so the failure path clears the plaintext too.
  common::secure_zero(plain.data(), plain.size());
  if (!sealed) return std::unexpected(sealed.error());
  return EncryptedGroupSecrets{package.ref(suite), std::move(*sealed)};
}

Result<OpenedWelcome> open_welcome(const CipherSuite& suite, const Welcome& welcome, ByteView key_package_ref,
                                   ByteView init_private_key, const PskLookup& psks) {
  if (welcome.cipher_suite != suite.id) return common::fail("MLS: the Welcome is for another cipher suite");
  const auto entry = std::find_if(welcome.secrets.begin(), welcome.secrets.end(), [&](const EncryptedGroupSecrets& s) {
    // The four-iterator form also compares lengths, so a reference that is merely a prefix of the
    // other does not match.
    return std::equal(s.new_member.begin(), s.new_member.end(), key_package_ref.begin(), key_package_ref.end());
  });
  if (entry == welcome.secrets.end()) return common::fail("MLS: the Welcome is not addressed to this key package");
  TIRNA_TRY(auto plain, decrypt_with_label(suite, init_private_key, "Welcome", welcome.encrypted_group_info,
                                           entry->encrypted_group_secrets));
  auto secrets = decode(plain, GroupSecrets::read);
  // `secrets` holds its own copies by now, and the wipe comes before the error return so that it
  // covers a failed decode.
  common::secure_zero(plain.data(), plain.size());
  if (!secrets) return std::unexpected(secrets.error());
  for (const auto& psk : secrets->psks) {
    if (psk.psk_nonce.size() != CipherSuite::hash_size) {
      return common::fail("MLS: the Welcome names the " + describe_psk(psk) + " with a nonce that is not " +
                          std::to_string(CipherSuite::hash_size) + " bytes long");
    }
  }

  // A pre-shared key with the wrong value is not noticed here. It leads to a different welcome
  // secret, and `aead_open` below then fails.
  TIRNA_TRY(auto psk_secret, resolve_psk_secret(suite, secrets->psks, psks));
  TIRNA_TRY(auto welcome_secret, derive_welcome_secret(suite, secrets->joiner_secret, psk_secret));
  TIRNA_TRY(auto key, welcome_key(suite, welcome_secret));
  TIRNA_TRY(auto group_info_bytes, hpke::aead_open(suite.aead, key.key, key.nonce, {}, welcome.encrypted_group_info));
  TIRNA_TRY(auto group_info, decode(group_info_bytes, GroupInfo::read));
  if (group_info.group_context.cipher_suite != suite.id)
    return common::fail("MLS: the Welcome's group is of another cipher suite");

  // Has to wait until the group info is open, because the epoch secrets depend on the group
  // context inside it.
  TIRNA_TRY(auto epoch,
            derive_epoch_secrets(suite, secrets->joiner_secret, psk_secret, group_info.group_context.encode()));
  const Bytes tag = confirmation_tag(suite, epoch.confirmation_key, group_info.group_context.confirmed_transcript_hash);
  // The sizes are compared first because `sodium_memcmp` reads `tag.size()` bytes from both
  // buffers. It takes the same time wherever the bytes differ.
  if (tag.size() != group_info.confirmation_tag.size() ||
      sodium_memcmp(tag.data(), group_info.confirmation_tag.data(), tag.size()) != 0) {
    return common::fail("MLS: the Welcome's confirmation tag does not verify");
  }
  return OpenedWelcome{std::move(*secrets), std::move(group_info), std::move(epoch)};
}

}  // namespace tirna::platform::mls
