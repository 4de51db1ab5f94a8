/*
 * Carries a group's state to the members a commit adds. A Welcome pairs one encrypted GroupInfo
 * with a list of separately sealed GroupSecrets. A joiner picks its entry by `new_member` and
 * opens it with its init key; the joiner secret and PSKs found there then lead to the key for the
 * GroupInfo.
 */
#pragma once
// GroupInfo, GroupSecrets and Welcome (RFC 9420 sections 12.4.3 and 12.4.3.1).

#include <cstdint>
#include <optional>
#include <vector>

#include "tirna/platform/mls/group_context.hpp"
#include "tirna/platform/mls/key_schedule.hpp"
#include "tirna/platform/mls/tree_math.hpp"

namespace tirna::platform::mls {

struct GroupInfo {
  GroupContext group_context;
  Extensions extensions;
  Bytes confirmation_tag;
  LeafIndex signer = 0;
  Bytes signature;

  void write(Writer& w) const;
  static GroupInfo read(Reader& r);
  Bytes to_be_signed() const;
  Result<void> sign(ByteView signature_private_key);
  // The caller supplies the key, which has to be the signature key of the leaf `signer` names.
  bool verify(ByteView signer_public_key) const;
  friend bool operator==(const GroupInfo&, const GroupInfo&) = default;
};

struct GroupSecrets {
  SecretBytes joiner_secret;
  // Nothing when the commit that added the member carried no path.
  std::optional<SecretBytes> path_secret;
  std::vector<PreSharedKeyId> psks;

  void write(Writer& w) const;
  static GroupSecrets read(Reader& r);
  friend bool operator==(const GroupSecrets&, const GroupSecrets&) = default;
};

struct EncryptedGroupSecrets {
  Bytes new_member;  // KeyPackageRef
  HpkeCiphertext encrypted_group_secrets;
  friend bool operator==(const EncryptedGroupSecrets&, const EncryptedGroupSecrets&) = default;
};

struct Welcome {
  std::uint16_t cipher_suite = 0;
  std::vector<EncryptedGroupSecrets> secrets;
  Bytes encrypted_group_info;

  void write(Writer& w) const;
  static Welcome read(Reader& r);
  friend bool operator==(const Welcome&, const Welcome&) = default;
};

}  // namespace tirna::platform::mls
