#pragma once
// Key-value entries as the store's callers see them: secret entries sealed on the way in and
// opened on the way out, other entries as they are.

#include <optional>
#include <span>
#include <string_view>

#include "connection.hpp"
#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/crypto/kv_store.hpp"

namespace tirna::core::store {

common::Result<std::optional<common::Bytes>> read_entry(Connection& connection, common::ByteView store_key,
                                                        std::string_view name);
common::Result<void> write_entry(Connection& connection, common::ByteView store_key, std::string_view name,
                                 common::ByteView value);

// The MLS state's entries, each sealed under a name made of its key, so that a row's value only
// opens under its own key. A row that does not open fails the whole read.
common::Result<platform::mls::StorageMap> read_mls_entries(Connection& connection, common::ByteView store_key);
// Writes `entries` on a connection the caller holds inside a transaction.
common::Result<void> write_mls_entries(Connection& connection, common::ByteView store_key,
                                       std::span<const crypto::MlsEntry> entries, crypto::MlsEntriesWrite write);

// Whether the file's secret entries are sealed: set once the values written before sealing
// existed have been sealed, after which a plain secret value is refused like a damaged one.
common::Result<bool> secrets_sealed(Connection& connection);
// Seals every secret entry still held in the clear, each in its own statement, then records
// that the file is sealed.
common::Result<void> seal_plain_secrets(Connection& connection, common::ByteView store_key);

}  // namespace tirna::core::store
