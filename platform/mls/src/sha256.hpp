#pragma once
// SHA-256, and HMAC and HKDF over it, through OpenSSL's EVP, which uses the CPU's SHA instructions
// where it has them: most of the layer's time goes to hashing trees and deriving secrets.

#include <cstddef>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::platform::mls::sha256 {

using common::ByteView;
using common::Bytes;
using common::Result;
using common::SecretBytes;

inline constexpr std::size_t digest_size = 32;

Bytes digest(ByteView data);
Bytes hmac(ByteView key, ByteView data);
// An empty salt is HashLen zeros, which HMAC pads to the same key.
SecretBytes hkdf_extract(ByteView salt, ByteView ikm);
Result<SecretBytes> hkdf_expand(ByteView prk, ByteView info, std::size_t length);

}  // namespace tirna::platform::mls::sha256
