#pragma once
// Making this device's key packages and validating received ones (RFC 9420 section 10.1).
//
// A made package's init and leaf encryption private keys go into the storage map under their
// public keys, and the package itself under its KeyPackageRef, so a Welcome naming the reference
// finds them.

#include <cstdint>
#include <optional>

#include "tirna/platform/mls/key_package.hpp"
#include "tirna/platform/mls/leaf_validation.hpp"
#include "tirna/platform/mls/storage.hpp"

namespace tirna::platform::mls {

// A key package leaf is valid from an hour before it is made until 84 days after.
inline constexpr std::uint64_t lifetime_before_seconds = 3600;
inline constexpr std::uint64_t lifetime_after_seconds = 7'257'600;

// Versions mls10; suites 1, 2 and 3; credential type basic; no extension or proposal types.
Capabilities default_capabilities();
Lifetime default_lifetime(std::uint64_t now);

// A member's own leaf before it is signed: credential, signature key, default capabilities and
// lifetime.
LeafNode own_leaf_template(const Credential& credential, ByteView signature_public_key, std::uint64_t now);

Result<KeyPackage> create_key_package(const CipherSuite& suite, const Credential& credential,
                                      const SignatureKeyPair& signer, std::uint64_t now, Storage& storage);

// Version, cipher suite, both signatures, the leaf (source, capabilities, lifetime span up to
// `max_lifetime_span` when it is given, and lifetime at `now` when it is given, basic credential),
// a usable init key distinct from the leaf's encryption key.
Result<void> validate_key_package(const KeyPackage& package, std::uint16_t cipher_suite,
                                  std::optional<std::uint64_t> now,
                                  std::optional<std::uint64_t> max_lifetime_span = max_lifetime_span_seconds);

}  // namespace tirna::platform::mls
