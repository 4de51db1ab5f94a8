#pragma once
// Clients with their own storage map and signer, for tests that run several members in one process.

#include <gtest/gtest.h>

#include <string>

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

inline const CipherSuite& test_suite() {
  static const CipherSuite suite = *CipherSuite::find(suite_chacha20poly1305);
  return suite;
}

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

}  // namespace tirna::platform::mls::testing
