/*
 * Builds this device's key packages and validates key packages for a given cipher suite. Creation
 * generates two key pairs, fills a leaf from the credential and signer, signs the leaf and then
 * the package, and only then writes to storage. Validation checks the package's own fields and
 * signatures first and hands the leaf to the general leaf check.
 */
#include "tirna/platform/mls/key_package_builder.hpp"

#include "tirna/common/try.hpp"
#include "tirna/platform/mls/leaf_validation.hpp"

namespace tirna::platform::mls {

static_assert(lifetime_before_seconds + lifetime_after_seconds <= max_lifetime_span_seconds,
              "this device's key packages must pass its own lifetime check");

Capabilities default_capabilities() {
  Capabilities c;
  c.versions = {protocol_version_mls10};
  c.cipher_suites = {0x0001, 0x0002, 0x0003};
  c.credentials = {credential_basic};
  return c;
}

// Both times are in seconds. The start is clamped to 0 because the unsigned subtraction would
// wrap: a clock at 5 gives a start of 0, not a huge number.
Lifetime default_lifetime(std::uint64_t now) {
  return {now > lifetime_before_seconds ? now - lifetime_before_seconds : 0, now + lifetime_after_seconds};
}

// Leaves the encryption key unset and the node unsigned. Set the key before signing, since the
// signature covers it.
LeafNode own_leaf_template(const Credential& credential, ByteView signature_public_key, std::uint64_t now) {
  LeafNode leaf;
  leaf.signature_key.assign(signature_public_key.begin(), signature_public_key.end());
  leaf.credential = credential;
  leaf.capabilities = default_capabilities();
  leaf.lifetime = default_lifetime(now);
  return leaf;
}

Result<KeyPackage> create_key_package(const CipherSuite& suite, const Credential& credential,
                                      const SignatureKeyPair& signer, std::uint64_t now, Storage& storage) {
  TIRNA_TRY(auto init_keys, hpke::generate_key_pair());
  TIRNA_TRY(auto leaf_keys, hpke::generate_key_pair());
  KeyPackage package;
  package.cipher_suite = suite.id;
  package.init_key = init_keys.public_key;
  package.leaf_node = own_leaf_template(credential, signer.public_key, now);
  package.leaf_node.encryption_key = leaf_keys.public_key;
  TIRNA_CHECK(package.leaf_node.sign(signer.signing_key(), {}, 0));
  TIRNA_CHECK(package.sign(signer.signing_key()));

  // Nothing is stored until both signatures have succeeded. Each private key is filed under its
  // public key.
  storage.put_hpke_private_key(init_keys.public_key, init_keys.private_key);
  storage.put_hpke_private_key(leaf_keys.public_key, leaf_keys.private_key);
  storage.put_key_package(package.ref(suite), package.encode());
  return package;
}

Result<void> validate_key_package(const KeyPackage& package, std::uint16_t cipher_suite,
                                  std::optional<std::uint64_t> now, std::optional<std::uint64_t> max_lifetime_span) {
  if (package.version != protocol_version_mls10) return common::fail("MLS: the key package's version is not mls10");
  if (package.cipher_suite != cipher_suite) return common::fail("MLS: the key package is for another cipher suite");
  if (!package.verify()) return common::fail("MLS: the key package's signature does not verify");
  if (package.leaf_node.credential.type != credential_basic)
    return common::fail("MLS: the key package's credential is not a basic credential");
  if (!usable_encryption_key(package.init_key))
    return common::fail("MLS: the key package's init key is not a usable X25519 key");
  // MLS requires two separate keys here: the init key serves the welcome, while the encryption key
  // stays with the leaf in the tree.
  if (package.init_key == package.leaf_node.encryption_key)
    return common::fail("MLS: the key package's init key equals its encryption key");
  // An empty now skips the clock test and an empty maximum skips the span test, but a lifetime
  // that ends before it begins is still refused.
  LeafNodeCheck check;
  check.source = LeafNodeSource::key_package;
  check.cipher_suite = cipher_suite;
  check.now = now;
  check.max_lifetime_span = max_lifetime_span;
  return validate_leaf_node(package.leaf_node, check);
}

}  // namespace tirna::platform::mls
