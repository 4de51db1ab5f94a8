// Loading, creating and saving the device's MLS state, and snapshots of one group's state.

#include "tirna/crypto/mls/client.hpp"

#include "mls/wire.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/platform/mls/cipher_suite.hpp"

namespace tirna::crypto::mls {
namespace {

using common::Bytes;
using common::ByteView;
using common::Result;
using platform::async::Task;
namespace pm = platform::mls;

// A new Ed25519 signer, kept in the provider's map under its public key. `create_failed` is the
// message of the caller's step.
Result<pm::SignatureKeyPair> add_new_signer(Provider& provider, std::string_view create_failed) {
  auto signer = pm::generate_signature_key_pair();
  if (!signer) return common::fail(common::message_over(create_failed, std::move(signer.error())));
  provider.write([&](pm::Storage& storage) { storage.put_signature_key_pair(*signer); });
  return signer;
}

std::vector<MlsEntry> entries_of(const pm::StorageMap& map) {
  std::vector<MlsEntry> entries;
  entries.reserve(map.size());
  for (const auto& [key, value] : map) entries.push_back({key, value});
  return entries;
}

// The stored map. A profile that still holds the whole map as one blob has it moved into the
// entries first; a crash before the blob is emptied moves it again, to the same entries.
Task<Result<pm::StorageMap>> stored_map(KvStore& store) {
  auto blob = co_await store.get(kStorageKey);
  if (!blob) co_return common::fail(std::move(blob.error()));
  if (!*blob || (*blob)->empty()) co_return co_await store.mls_entries();
  auto map = deserialize_storage_map(**blob);
  common::secure_zero((*blob)->data(), (*blob)->size());
  if (!map) co_return common::fail(std::move(map.error()));
  const auto entries = entries_of(*map);
  TIRNA_CO_CHECK(co_await store.put_mls_entries(entries, MlsEntriesWrite::whole_state));
  TIRNA_CO_CHECK(co_await store.put(kStorageKey, ByteView{}));
  co_return map;
}

// The changed entries first, then the public key: when the second write fails the store holds a
// signer but no public key, which the next load repairs by adding a new signer. An empty public
// key stands for none, so recreate can mark the old one void before replacing the state.
Task<Result<void>> put_signer(KvStore& store, MlsClient& client) {
  TIRNA_CO_CHECK(co_await save_storage(client, store));
  co_return co_await store.put(kSignerPublicKeyKey, client.signature_key);
}

MlsClient assemble_client(Provider provider, pm::SignatureKeyPair signer, ByteView identity) {
  MlsClient client{std::move(provider), std::move(signer), {}, {}};
  client.credential.type = pm::credential_basic;
  client.credential.identity.assign(identity.begin(), identity.end());
  client.signature_key = client.signer.public_key;
  return client;
}

}  // namespace

Provider::Provider(pm::StorageMap map) : lock_(std::make_unique<std::shared_mutex>()), storage_(std::move(map)) {}

Provider new_storage() { return Provider(); }

Task<Result<MlsClient>> load_or_create(KvStore& store, ByteView identity) {
  TIRNA_CO_TRY(auto map, co_await stored_map(store));
  Provider provider(std::move(map));
  auto public_key = co_await store.get(kSignerPublicKeyKey);
  if (!public_key) co_return common::fail(std::move(public_key.error()));

  if (*public_key && !(*public_key)->empty()) {
    auto found = provider.read([&](const pm::Storage& s) { return s.signature_key_pair(**public_key); });
    if (!found) co_return common::fail(common::message_error("crypto-mls-load-or-create-1"));
    co_return assemble_client(std::move(provider), std::move(*found), identity);
  }
  TIRNA_CO_TRY(auto signer, add_new_signer(provider, "crypto-mls-load-or-create-2"));
  MlsClient client = assemble_client(std::move(provider), std::move(signer), identity);
  TIRNA_CO_CHECK(co_await put_signer(store, client));
  co_return client;
}

Task<Result<MlsClient>> recreate(KvStore& store, ByteView identity) {
  Provider provider = new_storage();
  TIRNA_CO_TRY(auto signer, add_new_signer(provider, "crypto-mls-recreate-1"));
  // Voiding the old public key first means a failure at any later write still loads; a blob not
  // moved into the entries yet would otherwise come back at the load below.
  TIRNA_CO_CHECK(co_await store.put(kSignerPublicKeyKey, ByteView{}));
  TIRNA_CO_CHECK(co_await store.put(kStorageKey, ByteView{}));
  const auto fresh = provider.read([](const pm::Storage& s) { return entries_of(s.map()); });
  TIRNA_CO_CHECK(co_await store.put_mls_entries(fresh, MlsEntriesWrite::whole_state));
  TIRNA_CO_CHECK(co_await store.put(kSignerPublicKeyKey, signer.public_key));
  co_return co_await load_or_create(store, identity);
}

common::SecretBytes serialize_storage(const MlsClient& client) {
  return client.provider.read([](const pm::Storage& s) { return serialize_storage_map(s.map()); });
}

std::vector<MlsEntry> unsaved_entries(const MlsClient& client) {
  return client.provider.read([](const pm::Storage& storage) {
    std::vector<MlsEntry> entries;
    for (const Bytes& key : storage.changed()) {
      const auto found = storage.map().find(key);
      entries.push_back({key, found != storage.map().end() ? std::optional(found->second) : std::nullopt});
    }
    return entries;
  });
}

void mark_saved(MlsClient& client, std::span<const MlsEntry> saved) {
  client.provider.write([&](pm::Storage& storage) {
    for (const MlsEntry& entry : saved) {
      const auto found = storage.map().find(entry.key);
      const bool same = found == storage.map().end() ? !entry.value : entry.value && *entry.value == found->second;
      if (same) storage.mark_saved(entry.key);
    }
  });
}

Task<Result<void>> save_storage(MlsClient& client, KvStore& store) {
  const auto entries = unsaved_entries(client);
  if (entries.empty()) co_return Result<void>{};
  TIRNA_CO_CHECK(co_await store.put_mls_entries(entries, MlsEntriesWrite::changes));
  mark_saved(client, entries);
  co_return Result<void>{};
}

StorageSnapshot snapshot_storage(const MlsClient& client, ByteView group_id) {
  return {Bytes(group_id.begin(), group_id.end()),
          client.provider.read([&](const pm::Storage& s) { return s.group(group_id); })};
}

void restore_storage(MlsClient& client, StorageSnapshot snapshot) {
  client.provider.write([&](pm::Storage& storage) {
    if (snapshot.state) {
      storage.put_group(snapshot.group_id, std::move(*snapshot.state));
      return;
    }
    // The group did not exist at the snapshot (an external join): take it out again.
    storage.erase_group(snapshot.group_id);
  });
}

Bytes signer_public_key(const MlsClient& client) { return client.signature_key; }

std::optional<std::string> credential_username(ByteView identity, std::string_view host) {
  const std::string_view text = common::as_text(identity);
  const auto at = text.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(0, at);
  if (!common::address_matches(identity, name, host)) return std::nullopt;
  return std::string(name);
}

}  // namespace tirna::crypto::mls
