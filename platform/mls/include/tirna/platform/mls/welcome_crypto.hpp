#pragma once
// Sealing and opening a Welcome (RFC 9420 section 12.4.3.1): GroupSecrets encrypted to each new
// member's init key, GroupInfo encrypted with the welcome secret.

#include "tirna/platform/mls/key_package.hpp"
#include "tirna/platform/mls/psk.hpp"
#include "tirna/platform/mls/welcome.hpp"

namespace tirna::platform::mls {

Result<Bytes> encrypt_group_info(const CipherSuite& suite, ByteView welcome_secret, const GroupInfo& group_info);
Result<EncryptedGroupSecrets> seal_group_secrets(const CipherSuite& suite, const KeyPackage& package,
                                                 const GroupSecrets& secrets, ByteView encrypted_group_info);

struct OpenedWelcome {
  GroupSecrets secrets;
  GroupInfo group_info;
  EpochSecrets epoch_secrets;
};

// Finds the entry for `key_package_ref`, decrypts it with `init_private_key`, derives the PSK
// secret of the PSKs its GroupSecrets name through `psks` (refusing, by name, one it does not
// find), decrypts the GroupInfo and checks its confirmation tag against the epoch's key schedule.
// The GroupInfo signature is for the caller to check.
Result<OpenedWelcome> open_welcome(const CipherSuite& suite, const Welcome& welcome, ByteView key_package_ref,
                                   ByteView init_private_key, const PskLookup& psks = {});

}  // namespace tirna::platform::mls
