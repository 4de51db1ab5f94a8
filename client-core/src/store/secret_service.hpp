#pragma once
// The store key's item in the desktop's Secret Service (through libsecret): one item per profile,
// found by the profile folder's path. Each call blocks until the service answers.

#include <filesystem>
#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"

namespace tirna::core::store {

// The profile's key text, none when the service has no item for it; an error when no Secret
// Service answers.
common::Result<std::optional<common::SecretBytes>> secret_service_lookup(const std::filesystem::path& folder);

// Stores `key_text` as the profile's item; an error when no Secret Service takes it.
common::Result<void> secret_service_store(const std::filesystem::path& folder, common::ByteView key_text);

// Removes the profile's item; none there is no failure, no Secret Service answering is.
common::Result<void> secret_service_clear(const std::filesystem::path& folder);

}  // namespace tirna::core::store
