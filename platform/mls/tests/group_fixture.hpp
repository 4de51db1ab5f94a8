#pragma once
// Clients with their own storage map and signer, for tests that run several members in one process.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tirna/platform/mls/group.hpp"
#include "tirna/platform/mls/key_package_builder.hpp"
#include "tirna/platform/mls/welcome_crypto.hpp"

namespace tirna::platform::mls::testing {

inline constexpr std::uint64_t test_now = 1'800'000'000;

struct Client {
  explicit Client(const std::string& identity) : signer(*generate_signature_key_pair()) {
    credential.identity.assign(identity.begin(), identity.end());
    storage.put_signature_key_pair(signer);
  }

  KeyPackage key_package(std::uint16_t suite = suite_chacha20poly1305) {
    auto package = create_key_package(*CipherSuite::find(suite), credential, signer, test_now, storage);
    EXPECT_TRUE(package) << package.error().text();
    return *package;
  }
  LeafNode leaf() const { return own_leaf_template(credential, signer.public_key, test_now); }

  SignatureKeyPair signer;
  Credential credential;
  Storage storage;
};

template <class T>
T must(common::Result<T> result) {
  if (!result) ADD_FAILURE() << result.error().text();
  return std::move(*result);
}

inline StagedCommit staged(common::Result<Processed> result) {
  if (!result) ADD_FAILURE() << result.error().text();
  return std::get<StagedCommit>(std::move(*result));
}

inline const Welcome& welcome_of(const CommitOutput& out) { return std::get<Welcome>(out.welcome->body); }

// Saves the client's groups, serialises its whole storage map, and loads everything back as a
// restarted process would.
inline void restart(Client& client, std::vector<Group*> groups) {
  for (Group* g : groups) g->save(client.storage);
  const auto bytes = encode_storage_map(client.storage.map());
  client.storage = Storage(must(decode_storage_map(bytes)));
  for (Group* g : groups) *g = must(Group::load(client.storage, g->group_id()));
}

inline void expect_same_epoch(const std::vector<const Group*>& members) {
  for (const Group* m : members) {
    EXPECT_EQ(m->epoch(), members[0]->epoch());
    EXPECT_EQ(plain(m->epoch_authenticator()), plain(members[0]->epoch_authenticator()));
  }
}

inline void expect_error(const common::Error& error, const std::string& part) {
  EXPECT_NE(error.text().find(part), std::string::npos) << error.text();
}

// `result` is a refusal that names `part`.
template <class T>
void expect_refused(const common::Result<T>& result, const std::string& part) {
  ASSERT_FALSE(result) << "accepted; expected a refusal naming: " << part;
  expect_error(result.error(), part);
}

// `package` as `edit` changes it, signed again by `client`, and kept in its storage as its own.
template <class Edit>
KeyPackage resigned_package(Client& client, KeyPackage package, Edit&& edit) {
  edit(package);
  EXPECT_TRUE(package.leaf_node.sign(client.signer.private_key, {}, 0));
  EXPECT_TRUE(package.sign(client.signer.private_key));
  client.storage.put_key_package(package.ref(test_suite()), package.encode());
  return package;
}

// A group of one client per name: the first creates it and adds the others in one commit, after
// which every one of them holds the group.
struct GroupOf {
  explicit GroupOf(const std::vector<std::string>& names, const Bytes& group_id = {'h'}) {
    for (const auto& name : names) clients.emplace_back(name);
    groups.push_back(must(Group::create(test_suite(), group_id, clients[0].leaf(), clients[0].signer)));
    std::vector<KeyPackage> packages;
    for (std::size_t k = 1; k < clients.size(); ++k) packages.push_back(clients[k].key_package());
    if (packages.empty()) return;
    auto added = must(groups[0].commit(packages, {}));
    for (std::size_t k = 1; k < clients.size(); ++k) {
      groups.push_back(must(Group::join(welcome_of(added), added.ratchet_tree, clients[k].signer, clients[k].storage)));
    }
  }

  std::deque<Client> clients;
  std::vector<Group> groups;
};

// The parts of a group's state that a refused message must leave as they were.
struct Snapshot {
  explicit Snapshot(const Group& g)
      : epoch(g.epoch()), authenticator(plain(g.epoch_authenticator())), tree(g.tree().encode()) {}
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
  std::uint64_t epoch;
  Bytes authenticator;
  Bytes tree;
};

// What a hostile committer could send `joiner` instead of `welcome`: the same epoch, with the
// GroupInfo and GroupSecrets as `edit` changes them, the GroupInfo signed again by `signer` and
// everything sealed again as a genuine Welcome is.
template <class Edit>
Welcome forge_welcome(const Welcome& welcome, const KeyPackage& package, const Client& joiner,
                      const SignatureKeyPair& signer, const PskStore& psks, Edit&& edit) {
  const CipherSuite& suite = test_suite();
  const PskLookup lookup = [&](const PreSharedKeyId& id) { return find_external_psk(psks, id); };
  auto opened = must(
      open_welcome(suite, welcome, package.ref(suite), *joiner.storage.hpke_private_key(package.init_key), lookup));
  edit(opened.group_info, opened.secrets);
  EXPECT_TRUE(opened.group_info.sign(signer.private_key));
  Welcome forged{suite.id, {}, must(encrypt_group_info(suite, opened.epoch_secrets.welcome_secret, opened.group_info))};
  forged.secrets.push_back(must(seal_group_secrets(suite, package, opened.secrets, forged.encrypted_group_info)));
  return forged;
}

// What a hostile committer could send `joiner` instead of `welcome`, consistent for the joiner
// throughout: the GroupInfo and GroupSecrets as `edit` changes them, the key schedule,
// confirmation tag and welcome key derived again from them, the GroupInfo signed again by `signer`
// and everything sealed under `suite`.
template <class Edit>
Welcome reseal_welcome(const Welcome& welcome, const KeyPackage& package, const Client& joiner,
                       const SignatureKeyPair& signer, const PskStore& psks, Edit&& edit,
                       const CipherSuite& suite = test_suite()) {
  const PskLookup lookup = [&](const PreSharedKeyId& id) { return find_external_psk(psks, id); };
  auto opened = must(open_welcome(test_suite(), welcome, package.ref(test_suite()),
                                  *joiner.storage.hpke_private_key(package.init_key), lookup));
  GroupInfo& info = opened.group_info;
  edit(info, opened.secrets);
  const auto psk_secret = must(resolve_psk_secret(suite, opened.secrets.psks, lookup));
  const auto welcome_secret = must(derive_welcome_secret(suite, opened.secrets.joiner_secret, psk_secret));
  const auto epoch =
      must(derive_epoch_secrets(suite, opened.secrets.joiner_secret, psk_secret, info.group_context.encode()));
  info.confirmation_tag = confirmation_tag(suite, epoch.confirmation_key, info.group_context.confirmed_transcript_hash);
  EXPECT_TRUE(info.sign(signer.private_key));
  Welcome resealed{suite.id, {}, must(encrypt_group_info(suite, welcome_secret, info))};
  resealed.secrets.push_back(must(seal_group_secrets(suite, package, opened.secrets, resealed.encrypted_group_info)));
  return resealed;
}

}  // namespace tirna::platform::mls::testing
