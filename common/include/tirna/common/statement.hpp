#pragma once
// The statements an identity key signs: a domain label with its zero byte, field a, a zero byte,
// field b. Every client lays them out byte for byte alike, since other devices check the signatures.

#include <string_view>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::common {

// The statement labels without their zero byte; they tie a signature to its kind and version and
// must stay the same in every client.
inline constexpr std::string_view kKeyChangeLabel = "tirna-key-change-v1";
inline constexpr std::string_view kDeviceCertLabel = "tirna-device-cert-v1";
// Ends in a colon and is followed directly by the user id, with no zero byte.
inline constexpr std::string_view kAccountDeleteLabel = "tirna-account-delete-v1:";

// `label` is the label's bytes including its terminating zero byte.
Bytes signed_statement(ByteView label, ByteView a, ByteView b);

// a: the user's address text; b: the new identity's Ed25519 public key.
Bytes key_change_statement(ByteView a, ByteView b);

Bytes device_cert_statement(ByteView a, ByteView b);

// The label followed by the user id as lower-case hyphenated text: 60 bytes.
Bytes account_delete_statement(const Uuid& user_id);

}  // namespace tirna::common
