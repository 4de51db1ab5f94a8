// A member's Update, committed by another member, comes out of the commit for the device check
// with the identity of the leaf it replaces: both a well-formed, well-signed Update that renames
// its sender and one that only brings a new signature key.

#include <gtest/gtest.h>

#include <algorithm>

#include "hostile_member.hpp"
#include "test_support.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/crypto/mls/key_packages.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "tirna/platform/hpke/hpke.hpp"

namespace tirna::crypto {
namespace {

using common::Bytes;
using testing::MemoryKvStore;
using testing::run;
namespace pm = platform::mls;


Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

struct Member {
  explicit Member(std::string_view identity) : client(run(mls::load_or_create(store, common::as_bytes(identity))).value()) {}
  MemoryKvStore store;
  mls::MlsClient client;
};

// Bob's Update with `identity` on `signer`'s key, well signed, as a proposal message of Bob's.
pm::MlsMessage hostile_update(const mls::Group& bob, std::string_view identity, const pm::SignatureKeyPair& signer,
                              const pm::SignatureKeyPair& bob_signer) {
  const Bytes group_id = bob.group_id();
  pm::LeafNode leaf = *bob.tree().leaf(bob.own_leaf());
  leaf.encryption_key = platform::hpke::generate_key_pair().value().public_key;
  leaf.source = pm::LeafNodeSource::update;
  leaf.parent_hash.clear();
  leaf.credential.identity = bytes_of(identity);
  leaf.signature_key = signer.public_key;
  EXPECT_TRUE(leaf.sign(signer.signing_key(), group_id, bob.own_leaf()));
  pm::testing::HostileMember sender(bob, bob_signer);
  return sender.proposal(pm::Proposal{pm::Update{std::move(leaf)}});
}

TEST(MlsUpdateLeaves, AnUpdatedLeafComesOutWithTheIdentityItReplaces) {
  Member ann("ann@node"), bob("bob@node"), carol("carol@node");
  // A group of the three, one for each case.
  auto make_group = [&](std::uint8_t n) {
    const Bytes id(16, n);
    auto created = mls::create_group_with_members(
        ann.client, id, {mls::key_package(bob.client).value(), mls::key_package(carol.client).value()});
    EXPECT_TRUE(created) << created.error().text();
    for (Member* joiner : {&bob, &carol}) {
      EXPECT_TRUE(mls::join_group_from_welcome(joiner->client, mls::decode_welcome(created->welcome).value(),
                                               created->ratchet_tree));
    }
    return id;
  };
  const auto new_key = pm::generate_signature_key_pair().value();
  const struct {
    const char* name;
    const char* identity;
    const pm::SignatureKeyPair& signer;
  } cases[] = {
      {"another user's name", "mallory@node", bob.client.signer},
      {"a new signature key", "bob@node", new_key},
  };
  std::uint8_t n = 0x51;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes id = make_group(n++);
    auto at_bob = mls::load_group(bob.client, id).value();
    auto at_carol = mls::load_group(carol.client, id).value();
    auto at_ann = mls::load_group(ann.client, id).value();
    const auto update = hostile_update(at_bob, c.identity, c.signer, bob.client.signer);
    // Carol, honest, commits what she received; Ann holds the proposal too as she takes the commit.
    ASSERT_TRUE(at_carol.process(update));
    ASSERT_TRUE(at_ann.process(update));
    auto committed = at_carol.commit({}, {});
    ASSERT_TRUE(committed) << committed.error().text();

    auto incoming = mls::process_incoming(ann.client, at_ann, committed->commit.encode());
    ASSERT_TRUE(incoming) << incoming.error().text();
    const auto* commit = std::get_if<mls::IncomingMessage::Commit>(&incoming->content);
    ASSERT_NE(commit, nullptr);
    const auto updated = std::ranges::find(commit->new_leaves, c.signer.public_key, &mls::NewLeaf::signature_key);
    ASSERT_NE(updated, commit->new_leaves.end());
    EXPECT_EQ(updated->identity, c.identity);
    EXPECT_EQ(updated->replaced_identity, "bob@node");
  }
}

}  // namespace
}  // namespace tirna::crypto
