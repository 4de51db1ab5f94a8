/*
 * Checks key package signatures and references, first against published vectors and then on a
 * package assembled by hand. A package is verified with the signature key inside its own leaf, so
 * the tests alter signed fields, the signing key or the leaf's source and expect verification to
 * fail.
 */
#include "tirna/platform/mls/key_package.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "tirna/platform/mls/framing.hpp"

namespace tirna::platform::mls {
namespace {

using testing::unhex;

// The key packages of the published Welcome vectors: their signatures verify and their
// references are the ones the Welcomes address.
TEST(KeyPackage, PublishedPackagesVerifyAndMatchTheirReference) {
  for (const auto& c : testing::vector_file("welcome.json")) {
    const auto suite = *CipherSuite::find(c["cipher_suite"].get<std::uint16_t>());
    auto package_message = MlsMessage::decode(unhex(c["key_package"]));
    auto welcome_message = MlsMessage::decode(unhex(c["welcome"]));
    ASSERT_TRUE(package_message && welcome_message);
    auto package = std::get<KeyPackage>(package_message->body);
    const auto& welcome = std::get<Welcome>(welcome_message->body);
    EXPECT_TRUE(package.verify());
    // Guards the index below: an empty list would make reading the first entry undefined.
    ASSERT_FALSE(welcome.secrets.empty());
    // A Welcome addresses its recipient by the hash of the key package, computed with the suite's
    // hash, so the suite must be the vector's own.
    EXPECT_EQ(package.ref(suite), welcome.secrets[0].new_member);

    package.init_key[0] ^= 1;
    EXPECT_FALSE(package.verify()) << "the package signature covers the init key";
  }
}

TEST(KeyPackage, SignedPackageVerifiesUnderItsLeafKeyOnly) {
  const auto signer = *generate_signature_key_pair();
  KeyPackage package;
  package.cipher_suite = suite_chacha20poly1305;
  package.init_key = Bytes(32, 1);
  package.leaf_node.encryption_key = Bytes(32, 2);
  package.leaf_node.signature_key = signer.public_key;
  // The leaf is signed first because the package signature covers the whole leaf, its signature
  // included. A leaf from a key package belongs to no group yet, hence the empty group id and
  // index 0.
  ASSERT_TRUE(package.leaf_node.sign(signer.private_key, {}, 0));
  ASSERT_TRUE(package.sign(signer.private_key));
  EXPECT_TRUE(package.verify());

  const auto other = *generate_signature_key_pair();
  auto foreign = package;
  // The leaf still names the first signer's key, so a signature by another key cannot verify.
  ASSERT_TRUE(foreign.sign(other.private_key));
  EXPECT_FALSE(foreign.verify());
  auto update_leaf = package;
  update_leaf.leaf_node.source = LeafNodeSource::update;
  EXPECT_FALSE(update_leaf.verify()) << "a key package's leaf comes from a key package";
}

}  // namespace
}  // namespace tirna::platform::mls
