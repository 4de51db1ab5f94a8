/*
 * Saves, copies and restores MLS state, and builds the key and value that record a published
 * epoch.
 */
#include "mls_state.hpp"

#include "tirna/core/store/kv_view.hpp"

namespace tirna::core::groups_detail {

platform::async::Task<common::Result<void>> save_mls(Session& session, const MlsHeld& held) {
  StoreKvView kv(session.store());
  co_return co_await crypto::mls::save_storage(session.mls(held), kv);
}

WholeStorage WholeStorage::of(const crypto::mls::MlsClient& client) {
  WholeStorage copy;
  copy.map_ = client.provider.read([](const platform::mls::Storage& storage) { return storage.map(); });
  return copy;
}

void WholeStorage::restore(crypto::mls::MlsClient& client) const {
  // Replaces the whole map, so a write made to any group since the copy is undone as well.
  client.provider.write([&](platform::mls::Storage& storage) { storage.replace(map_); });
}

std::string group_info_epoch_key(const common::Uuid& conversation_id) {
  return "group_info_epoch:" + conversation_id.to_string();
}

common::Bytes epoch_bytes(std::uint64_t epoch) {
  common::Bytes bytes(8);
  // Fills from the last byte while shifting right: epoch 258 gives six zero bytes, then 1 and 2.
  for (int i = 7; i >= 0; --i, epoch >>= 8) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(epoch);
  return bytes;
}

}  // namespace tirna::core::groups_detail
