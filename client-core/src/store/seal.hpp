#pragma once
// Sealing secret key-value entries at rest: XChaCha20-Poly1305 under the 32-byte store key, with
// the entry's key name as associated data, so a sealed value only opens under its own name.
//
// Sealed form: the label kSealedLabel, a 24-byte random nonce, then the ciphertext with its tag.

#include <cstddef>
#include <optional>
#include <string_view>

#include "tirna/common/bytes.hpp"

namespace tirna::core::store {

// Marks a sealed value and the format's version; it only tells sealed values apart.
inline constexpr std::string_view kSealedLabel = "tirna.store-seal.v1";
inline constexpr std::size_t kStoreKeySize = 32;

bool is_secret_entry(std::string_view key) noexcept;
// Whether `value` has the sealed form's label (it may still fail to open).
bool looks_sealed(common::ByteView value) noexcept;

common::Bytes seal(common::ByteView store_key, std::string_view name, common::ByteView plain);
// The plain value, or none when the value is not sealed under this key and name.
std::optional<common::Bytes> open_sealed(common::ByteView store_key, std::string_view name, common::ByteView sealed);

}  // namespace tirna::core::store
