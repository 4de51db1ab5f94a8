#pragma once
// Clients with their own storage map and signer, for tests that run several members in one process.

#include <gtest/gtest.h>

#include <string>

#include "tirna/platform/mls/group.hpp"
#include "tirna/platform/mls/key_package_builder.hpp"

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

}  // namespace tirna::platform::mls::testing
