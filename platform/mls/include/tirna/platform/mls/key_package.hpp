#pragma once
// KeyPackage (RFC 9420 section 10): signed over KeyPackageTBS, referenced by its KeyPackageRef.

#include <cstdint>

#include "tirna/platform/mls/group_context.hpp"
#include "tirna/platform/mls/leaf_node.hpp"

namespace tirna::platform::mls {

struct KeyPackage {
  std::uint16_t version = protocol_version_mls10;
  std::uint16_t cipher_suite = 0;
  Bytes init_key;
  LeafNode leaf_node;
  Extensions extensions;
  Bytes signature;

  void write(Writer& w) const;
  static KeyPackage read(Reader& r);
  Bytes encode() const;
  friend bool operator==(const KeyPackage&, const KeyPackage&) = default;

  Bytes to_be_signed() const;
  Result<void> sign(ByteView signature_private_key);
  // The package signature and its leaf's signature, both under the leaf's signature key.
  bool verify() const;
  // KeyPackageRef: RefHash("MLS 1.0 KeyPackage Reference", KeyPackage).
  Bytes ref(const CipherSuite& suite) const;
};

}  // namespace tirna::platform::mls
