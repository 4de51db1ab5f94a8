// Loading, creating and saving the device's MLS state, and snapshots of one group's state.

#include "tirna/crypto/mls/client.hpp"

#include "mls/wire.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/message_error.hpp"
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

// The blob first, then the public key: when the second write fails the store holds a map with
// the signer but no public key, which the next load repairs by adding a new signer. An empty
// public key stands for none, so recreate can mark the old one void before replacing the map.
Task<Result<void>> put_state(KvStore& store, const Provider& provider, ByteView public_key) {
  const auto blob = provider.read([](const pm::Storage& s) { return serialize_storage_map(s.map()); });
  if (auto put = co_await store.put(kStorageKey, blob); !put) co_return put;
  co_return co_await store.put(kSignerPublicKeyKey, public_key);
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
  auto blob = co_await store.get(kStorageKey);
  if (!blob) co_return common::fail(std::move(blob.error()));
  Provider provider;
  if (*blob) {
    auto read = deserialize_storage(**blob);
    if (!read) co_return common::fail(std::move(read.error()));
    provider = std::move(*read);
  }
  auto public_key = co_await store.get(kSignerPublicKeyKey);
  if (!public_key) co_return common::fail(std::move(public_key.error()));

  pm::SignatureKeyPair signer;
  if (!*public_key || (*public_key)->empty()) {
    auto made = add_new_signer(provider, "crypto-mls-load-or-create-2");
    if (!made) co_return common::fail(std::move(made.error()));
    signer = std::move(*made);
    if (auto put = co_await put_state(store, provider, signer.public_key); !put) {
      co_return common::fail(std::move(put.error()));
    }
  } else {
    auto found = provider.read([&](const pm::Storage& s) { return s.signature_key_pair(**public_key); });
    if (!found) co_return common::fail(common::message_error("crypto-mls-load-or-create-1"));
    signer = std::move(*found);
  }

  co_return assemble_client(std::move(provider), std::move(signer), identity);
}

Task<Result<MlsClient>> recreate(KvStore& store, ByteView identity) {
  Provider provider = new_storage();
  auto signer = add_new_signer(provider, "crypto-mls-recreate-1");
  if (!signer) co_return common::fail(std::move(signer.error()));
  // Voiding the old public key first means a failure at any later write still loads.
  if (auto put = co_await store.put(kSignerPublicKeyKey, ByteView{}); !put) {
    co_return common::fail(std::move(put.error()));
  }
  if (auto put = co_await put_state(store, provider, signer->public_key); !put) {
    co_return common::fail(std::move(put.error()));
  }
  co_return co_await load_or_create(store, identity);
}

common::SecretBytes serialize_storage(const MlsClient& client) {
  return client.provider.read([](const pm::Storage& s) { return serialize_storage_map(s.map()); });
}

Task<Result<void>> save_storage(const MlsClient& client, KvStore& store) {
  const auto blob = serialize_storage(client);
  co_return co_await store.put(kStorageKey, blob);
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
    detail::erase_group(storage, snapshot.group_id);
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
