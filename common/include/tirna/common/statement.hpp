#pragma once
// The statements an identity key signs: a domain label with its zero byte, field a, a zero byte,
// field b. Every client lays them out byte for byte alike, since other devices check the signatures.

#include <string_view>

#include "tirna/common/bytes.hpp"

namespace tirna::common {

// The statement labels without their zero byte; they tie a signature to its kind and version and
// must stay the same in every client.
inline constexpr std::string_view kKeyChangeLabel = "tirna-key-change-v1";
inline constexpr std::string_view kDeviceCertLabel = "tirna-device-cert-v1";

// `label` is the label's bytes including its terminating zero byte.
Bytes signed_statement(ByteView label, ByteView a, ByteView b);

// a: the user's address text; b: the new identity's Ed25519 public key.
Bytes key_change_statement(ByteView a, ByteView b);

Bytes device_cert_statement(ByteView a, ByteView b);

}  // namespace tirna::common
