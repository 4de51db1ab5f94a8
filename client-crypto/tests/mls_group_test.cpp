/*
 * Runs MLS key packages, groups and messages between in-memory clients. A Device pairs a client
 * with its store and reloads itself after a step, so the tests also prove that the saved state is
 * enough to go on. A membership change takes a fixed path: the newcomer supplies a key package, a
 * member commits the add, the other members apply that commit, and the newcomer joins from the
 * Welcome and the tree. Refusals are compared with catalogue messages by id.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/crypto/mls/key_packages.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "tirna/platform/mls/key_package_builder.hpp"

namespace tirna::crypto {
namespace {

using common::Bytes;
using testing::MemoryKvStore;
using testing::message_text;
using testing::run;
using testing::to_hex;
namespace pm = platform::mls;

// Whether `error` is the catalogue message `id`, over its inner error when it has one.
::testing::AssertionResult is_message(const common::Error& error, std::string_view id) {
  // The inner text is copied from the error under test, so this checks the id and the wrapping but
  // accepts any inner wording.
  const std::string expected = error.cause() ? message_text(id, {{"e", error.cause()->text()}}) : message_text(id);
  if (error.text() == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got \"" << error.text() << "\", expected \"" << expected << "\"";
}

class MlsKeyPackage : public ::testing::Test {
 protected:
  // The stores come before the clients because the client initialisers read them. The reader has a
  // store of its own, so it must judge a package from its bytes alone.
  MemoryKvStore maker_store;
  MemoryKvStore reader_store;
  mls::MlsClient maker = run(mls::load_or_create(maker_store, common::as_bytes("alice@node"))).value();
  mls::MlsClient reader = run(mls::load_or_create(reader_store, common::as_bytes("bob@node"))).value();

  Bytes encoded_package() { return mls::encode_key_package(mls::key_package(maker).value()).value(); }

  // Empty when the bytes decode, else whether the failure is the catalogue message `id`.
  ::testing::AssertionResult decode_fails_with(const Bytes& bytes, std::string_view id) {
    auto decoded = mls::decode_key_package(reader, bytes);
    // Decoding successfully is the failure here, so an accepted package cannot pass unnoticed.
    if (decoded) return ::testing::AssertionFailure() << "decoded";
    return is_message(decoded.error(), id);
  }
};

TEST_F(MlsKeyPackage, TravelsToAnotherClient) {
  auto package = mls::key_package(maker);
  ASSERT_TRUE(package) << package.error().text();
  auto bytes = mls::encode_key_package(*package);
  ASSERT_TRUE(bytes);
  // mls10, wire format mls_key_package, then the package's version and cipher suite.
  EXPECT_EQ(to_hex(Bytes(bytes->begin(), bytes->begin() + 8)), "0001000500010003");

  auto decoded = mls::decode_key_package(reader, *bytes);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(*decoded, *package);
  EXPECT_EQ(mls::key_package_signature_key(*decoded), mls::signer_public_key(maker));
  EXPECT_EQ(decoded->leaf_node.credential.identity,
            Bytes(common::as_bytes("alice@node").begin(), common::as_bytes("alice@node").end()));

  // What every other client relies on: capabilities, an 84-day lifetime from an hour back.
  const pm::Capabilities& caps = decoded->leaf_node.capabilities;
  EXPECT_EQ(caps.versions, std::vector<std::uint16_t>{1});
  EXPECT_EQ(caps.cipher_suites, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(caps.credentials, std::vector<std::uint16_t>{1});
  EXPECT_TRUE(caps.extensions.empty() && caps.proposals.empty());
  // 84 days of 86,400 seconds are 7,257,600, and the extra 3,600 is the hour by which the start is
  // set back.
  EXPECT_EQ(decoded->leaf_node.lifetime.not_after - decoded->leaf_node.lifetime.not_before, 3600u + 7'257'600u);
  EXPECT_TRUE(decoded->extensions.empty() && decoded->leaf_node.extensions.empty());

  // Bytes after the message are ignored.
  Bytes padded = *bytes;
  padded.insert(padded.end(), {1, 2, 3});
  EXPECT_EQ(mls::decode_key_package(reader, padded).value(), *package);
}

TEST_F(MlsKeyPackage, EachPackageHasFreshKeysAndTheSameSigner) {
  auto first = mls::key_package(maker).value();
  auto second = mls::key_package(maker).value();
  // The init and encryption keys must differ between packages, while the signature key and
  // credential must stay, since others recognise the client by them.
  EXPECT_NE(first.init_key, second.init_key);
  EXPECT_NE(first.leaf_node.encryption_key, second.leaf_node.encryption_key);
  EXPECT_EQ(first.leaf_node.signature_key, second.leaf_node.signature_key);
  EXPECT_EQ(first.leaf_node.credential, second.leaf_node.credential);
}

TEST_F(MlsKeyPackage, RefusesWhatIsNotAValidPackageOfTheSuite) {
  Bytes bytes = encoded_package();
  // The ids tell the stages apart: 1 for bytes that do not parse, 2 for a package that parses but
  // fails validation, 3 for a well-formed MLS message of another kind.
  EXPECT_TRUE(decode_fails_with(Bytes(bytes.begin(), bytes.end() - 10), "crypto-mls-decode-key-package-1"));
  EXPECT_TRUE(decode_fails_with({}, "crypto-mls-decode-key-package-1"));

  Bytes tampered = bytes;
  tampered.back() ^= 1;  // the package signature's last byte
  EXPECT_TRUE(decode_fails_with(tampered, "crypto-mls-decode-key-package-2"));

  // A package of suite 0x0001, well formed and signed.
  pm::Storage storage;
  // Suite 1 is among the suites that the client's capabilities list, yet a package made for it
  // must be refused. The package is built through the platform layer, with a storage of its own,
  // and signed with the maker's real signer.
  auto other_suite = pm::create_key_package(*pm::CipherSuite::find(0x0001), maker.credential, maker.signer,
                                            static_cast<std::uint64_t>(std::time(nullptr)), storage);
  ASSERT_TRUE(other_suite);
  EXPECT_TRUE(decode_fails_with(mls::encode_key_package(*other_suite).value(), "crypto-mls-decode-key-package-2"));

  auto group = mls::create_empty_group(maker, Bytes(16, 1));
  ASSERT_TRUE(group);
  EXPECT_TRUE(
      decode_fails_with(mls::export_group_info_with_tree(maker, *group).value(), "crypto-mls-decode-key-package-3"));
}

// One device with its own store; `restart` saves its state and loads it again, as a new session
// would, so every step below runs on state that went through the store.
struct Device {
  // Members initialise in this order, and the client's initialiser reads both the identity and the
  // store, so the client must stay last.
  std::string identity;
  MemoryKvStore store;
  mls::MlsClient client;

  explicit Device(std::string id)
      : identity(std::move(id)), client(run(mls::load_or_create(store, common::as_bytes(identity))).value()) {}

  void restart() {
    // Saving must come first: the next line replaces the client, and whatever had not reached the
    // store would be lost.
    ASSERT_TRUE(run(mls::save_storage(client, store)));
    client = run(mls::load_or_create(store, common::as_bytes(identity))).value();
  }
  // A key package as the node hands it to `claimer`.
  mls::KeyPackage claimed_by(Device& claimer) {
    auto bytes = mls::encode_key_package(mls::key_package(client).value()).value();
    // The private half of the package stays with this device and is needed later to open the
    // Welcome, so it has to survive the reload.
    restart();
    return mls::decode_key_package(claimer.client, bytes).value();
  }
  // Loads the group from the client's storage on each call. An object obtained before a later step
  // does not show what that step changed, so tests call this again.
  mls::Group group(const Bytes& id) { return mls::load_group(client, id).value(); }
  ::testing::AssertionResult join(const mls::MembershipCommit& added) {
    return join(added.welcome, added.ratchet_tree);
  }
  ::testing::AssertionResult join(const Bytes& welcome, const Bytes& tree) {
    auto decoded = mls::decode_welcome(welcome);
    if (!decoded) return ::testing::AssertionFailure() << decoded.error().text();
    // Joining consumes the decoded Welcome, which is why a repeated attempt has to decode the
    // bytes again.
    auto joined = mls::join_group_from_welcome(client, std::move(*decoded), tree);
    if (!joined) return ::testing::AssertionFailure() << joined.error().text();
    // Reached only after a successful join; a failed one returns above and leaves the store as it
    // was.
    restart();
    return ::testing::AssertionSuccess();
  }
  Bytes send(const Bytes& group_id, std::string_view text) {
    // The group object is dropped on return, so whatever one send leaves for the next must pass
    // through the client's storage.
    auto g = group(group_id);
    auto bytes = mls::encrypt_message(client, g, common::as_bytes(text)).value();
    restart();
    return bytes;
  }
  mls::IncomingMessage receive(const Bytes& group_id, const Bytes& message) {
    auto g = group(group_id);
    auto incoming = mls::process_incoming(client, g, message);
    // ASSERT macros cannot be used in a function that returns a value. A failure is therefore
    // recorded here and an empty message returned, and the caller's own checks go on.
    EXPECT_TRUE(incoming) << identity << ": " << incoming.error().text();
    restart();
    return incoming ? std::move(*incoming) : mls::IncomingMessage{};
  }
  // Processes a commit, checks the leaves it brings in, and merges it.
  void apply_commit(const Bytes& group_id, const Bytes& commit, const std::vector<const Device*>& new_leaves) {
    auto g = group(group_id);
    auto incoming = mls::process_incoming(client, g, commit);
    ASSERT_TRUE(incoming) << identity << ": " << incoming.error().text();
    // get_if gives null for any other kind of message, so an application message passed in by
    // mistake stops here.
    auto* staged = std::get_if<mls::IncomingMessage::Commit>(&incoming->content);
    ASSERT_NE(staged, nullptr);
    // The sizes must agree before the loop indexes both lists. The order counts too: callers list
    // the leaves as the commit brings them in.
    ASSERT_EQ(staged->new_leaves.size(), new_leaves.size());
    for (std::size_t i = 0; i < new_leaves.size(); ++i) {
      EXPECT_EQ(staged->new_leaves[i].identity, new_leaves[i]->identity) << i;
      EXPECT_EQ(staged->new_leaves[i].signature_key, mls::signer_public_key(new_leaves[i]->client)) << i;
    }
    // Processing only stages the commit, which lets the new leaves be checked first; this merge is
    // what puts it into effect.
    ASSERT_TRUE(mls::merge_commit(client, g, std::move(staged->staged)));
    restart();
  }
  Bytes sframe_key(const Bytes& group_id) {
    // The group id doubles as the export context, so two devices get the same key only when they
    // agree on the group and its epoch.
    const auto key = mls::export_sframe_key(client, group(group_id), group_id).value();
    return Bytes(key.begin(), key.end());
  }
};

std::string opened_text(const mls::IncomingMessage& incoming) {
  const auto* app = std::get_if<mls::IncomingMessage::Application>(&incoming.content);
  // The placeholder differs from the texts that the tests send, so a message of the wrong kind
  // fails the comparison instead of throwing.
  return app ? std::string(common::as_text(app->data)) : "<not an application message>";
}

const Bytes kGroup(16, 0x42);

class MlsGroup : public ::testing::Test {
 protected:
  Device alice{"alice@node"};
  Device bob{"bob@node"};
  // Both of Carol's devices use one identity but have separate stores, so only their signature
  // keys tell them apart.
  Device carol_laptop{"carol@node"};
  Device carol_phone{"carol@node"};

  // Alice's group with Bob, joined from the Welcome and the tree.
  void start_with_bob() {
    auto created = mls::create_group_with_members(alice.client, kGroup, {bob.claimed_by(alice)});
    ASSERT_TRUE(created) << created.error().text();
    // Alice reloads before Bob joins, so her side of the group also has to come back from the
    // store.
    alice.restart();
    ASSERT_TRUE(bob.join(created->welcome, created->ratchet_tree));
  }
  // Commits the devices in the order given. The adder's own group moves on at once, so the adder
  // does not apply the returned commit; every other member must do so before talking in the new
  // epoch.
  mls::MembershipCommit add(Device& adder, std::vector<Device*> devices) {
    std::vector<mls::KeyPackage> packages;
    for (Device* d : devices) packages.push_back(d->claimed_by(adder));
    auto g = adder.group(kGroup);
    auto added = mls::add_members_to_group(adder.client, g, std::move(packages));
    EXPECT_TRUE(added) << added.error().text();
    adder.restart();
    return added ? std::move(*added) : mls::MembershipCommit{};
  }
};

TEST_F(MlsGroup, MembersJoinedFromTheWelcomeShareTheGroupAndTalk) {
  start_with_bob();
  auto a = alice.group(kGroup);
  auto b = bob.group(kGroup);
  // A new group starts at epoch 0, and the commit that added Bob took it to 1.
  EXPECT_EQ(a.epoch(), 1u);
  EXPECT_EQ(b.epoch(), 1u);
  EXPECT_EQ(mls::member_signature_keys(b), mls::member_signature_keys(a));
  // The keys come in leaf order, with the creator at leaf 0 and Bob at leaf 1; the sender index
  // checked below is the same number.
  EXPECT_EQ(mls::member_signature_keys(a),
            (std::vector<Bytes>{mls::signer_public_key(alice.client), mls::signer_public_key(bob.client)}));
  EXPECT_EQ(alice.sframe_key(kGroup), bob.sframe_key(kGroup));
  EXPECT_EQ(alice.sframe_key(kGroup).size(), 16u);

  auto from_alice = alice.receive(kGroup, bob.send(kGroup, "hi alice"));
  EXPECT_EQ(opened_text(from_alice), "hi alice");
  const auto& app = std::get<mls::IncomingMessage::Application>(from_alice.content);
  EXPECT_EQ(app.sender, 1u);
  EXPECT_EQ(common::as_text(app.sender_identity), "bob@node");

  Bytes message = alice.send(kGroup, "hi bob");
  message.insert(message.end(), {9, 9, 9});  // trailing bytes are not part of the message
  EXPECT_EQ(opened_text(bob.receive(kGroup, message)), "hi bob");
}

TEST_F(MlsGroup, AddAndRemoveReachEveryMember) {
  start_with_bob();
  const Bytes old_key = alice.sframe_key(kGroup);
  auto added = add(alice, {&carol_laptop, &carol_phone});
  // Bob sees Carol's devices in the order of the Adds, then Alice's refreshed leaf.
  bob.apply_commit(kGroup, added.commit, {&carol_laptop, &carol_phone, &alice});
  // Both devices join from the one Welcome, which carries an entry for each package added.
  ASSERT_TRUE(carol_laptop.join(added));
  ASSERT_TRUE(carol_phone.join(added));

  auto a = alice.group(kGroup);
  EXPECT_EQ(a.epoch(), 2u);
  // The node part is matched without regard to case, but the user part exactly, so "NODE" finds
  // both devices and "Carol" none. Alice and Bob hold leaves 0 and 1, which puts Carol's devices
  // at 2 and 3.
  EXPECT_EQ(mls::member_leaf_indices(a, "carol", "NODE"), (std::vector<mls::LeafIndex>{2, 3}));
  EXPECT_TRUE(mls::member_leaf_indices(a, "Carol", "node").empty());
  EXPECT_EQ(mls::member_signature_keys(a).size(), 4u);
  for (Device* d : {&bob, &carol_laptop, &carol_phone}) EXPECT_EQ(d->sframe_key(kGroup), alice.sframe_key(kGroup));
  EXPECT_NE(alice.sframe_key(kGroup), old_key);

  const Bytes laptop_key = mls::signer_public_key(carol_laptop.client);
  auto g = alice.group(kGroup);
  // The leaf is looked up by signature key, because a lookup by identity would also find Carol's
  // phone, which has to stay.
  auto removed = mls::remove_members_from_group(alice.client, g, {*mls::find_leaf_index(g, laptop_key)});
  ASSERT_TRUE(removed) << removed.error().text();
  alice.restart();
  EXPECT_EQ(mls::find_leaf_index(alice.group(kGroup), laptop_key), std::nullopt);
  // A removal carries only the committer's new leaf.
  bob.apply_commit(kGroup, *removed, {&alice});
  carol_phone.apply_commit(kGroup, *removed, {&alice});
  EXPECT_EQ(opened_text(carol_phone.receive(kGroup, bob.send(kGroup, "still here"))), "still here");

  // The removed device learns it, has no leaves to check, and can no longer derive call keys.
  carol_laptop.apply_commit(kGroup, *removed, {});
  // The group still loads on the removed device; it is the key export that must fail.
  auto gone = mls::export_sframe_key(carol_laptop.client, carol_laptop.group(kGroup), kGroup);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(is_message(gone.error(), "crypto-mls-export-sframe-key-1"));
}

TEST_F(MlsGroup, MessagesOfAnEarlierEpochStillOpen) {
  start_with_bob();
  // Encrypted at epoch 1 but opened after Alice's add took her to epoch 2. She has also been
  // reloaded in between, so what is needed to open older messages must be kept in the store.
  const Bytes late = bob.send(kGroup, "sent at epoch 1");
  auto added = add(alice, {&carol_laptop});
  bob.apply_commit(kGroup, added.commit, {&carol_laptop, &alice});
  EXPECT_EQ(opened_text(alice.receive(kGroup, late)), "sent at epoch 1");
}

TEST_F(MlsGroup, ExternalJoinIsSeenByTheOthers) {
  start_with_bob();
  auto info = mls::export_group_info_with_tree(alice.client, alice.group(kGroup));
  ASSERT_TRUE(info) << info.error().text();
  // The first two bytes are the protocol version mls10 and the next two the wire format of a group
  // info.
  EXPECT_EQ(to_hex(Bytes(info->begin(), info->begin() + 4)), "00010004");
  EXPECT_EQ(mls::group_info_epoch(*info).value(), 1u);

  Device alice_phone("alice@node");
  auto joined = mls::external_join(alice_phone.client, *info);
  ASSERT_TRUE(joined) << joined.error().text();
  alice_phone.restart();
  // The joiner creates the commit and is at epoch 2 straight away, while Alice and Bob stay at 1
  // until they apply it.
  EXPECT_EQ(alice_phone.group(kGroup).epoch(), 2u);

  // Here the committer is the newcomer, so its leaf is the only new one; no existing member's leaf
  // is refreshed as it is with an add.
  alice.apply_commit(kGroup, joined->commit, {&alice_phone});
  bob.apply_commit(kGroup, joined->commit, {&alice_phone});
  EXPECT_EQ(alice_phone.sframe_key(kGroup), bob.sframe_key(kGroup));
  EXPECT_EQ(opened_text(bob.receive(kGroup, alice_phone.send(kGroup, "from the phone"))), "from the phone");
  EXPECT_EQ(opened_text(alice_phone.receive(kGroup, bob.send(kGroup, "welcome"))), "welcome");
}

TEST_F(MlsGroup, ExternalJoinOfAGroupStillAtItsFirstEpoch) {
  ASSERT_TRUE(mls::create_empty_group(alice.client, kGroup));
  Device alice_phone("alice@node");
  auto joined = mls::external_join(alice_phone.client,
                                   mls::export_group_info_with_tree(alice.client, alice.group(kGroup)).value());
  ASSERT_TRUE(joined) << joined.error().text();
  // Alice is alone at epoch 0, so this is the first commit that her group processes.
  alice.apply_commit(kGroup, joined->commit, {&alice_phone});
  EXPECT_EQ(alice.sframe_key(kGroup), alice_phone.sframe_key(kGroup));
}

TEST_F(MlsGroup, AProposalIsIgnoredAndNotCommittedLater) {
  start_with_bob();
  auto added = add(alice, {&carol_laptop});
  bob.apply_commit(kGroup, added.commit, {&carol_laptop, &alice});

  auto b = bob.group(kGroup);
  // Leaf 2 is Carol's laptop. Bob must have applied the add first, or his group would have no such
  // leaf and would be an epoch behind Alice's.
  auto proposal = b.propose(platform::mls::Proposal{platform::mls::Remove{2}});
  ASSERT_TRUE(proposal);
  auto incoming = alice.receive(kGroup, proposal->encode());
  EXPECT_TRUE(std::holds_alternative<mls::IncomingMessage::Ignored>(incoming.content));

  add(alice, {&carol_phone});
  // Had Alice kept Bob's proposal, her next commit would have carried it out and the laptop would
  // be gone.
  EXPECT_TRUE(mls::find_leaf_index(alice.group(kGroup), mls::signer_public_key(carol_laptop.client)));
}

TEST_F(MlsGroup, CreatesAnEmptyGroup) {
  auto created = mls::create_group_with_members(alice.client, kGroup, {});
  ASSERT_TRUE(created);
  // With nobody to add there is no commit: no Welcome is made, the epoch stays 0 and the tree
  // holds the creator's leaf alone.
  EXPECT_TRUE(created->welcome.empty());
  EXPECT_EQ(created->group.epoch(), 0u);
  EXPECT_EQ(platform::mls::decode(created->ratchet_tree, platform::mls::RatchetTree::read)->leaf_count(), 1u);

  // Uses a different id, since this client already holds a group under kGroup.
  auto empty = mls::create_empty_group(alice.client, Bytes(16, 7));
  ASSERT_TRUE(empty);
  EXPECT_EQ(mls::member_signature_keys(alice.group(Bytes(16, 7))),
            std::vector<Bytes>{mls::signer_public_key(alice.client)});
}

TEST_F(MlsGroup, RefusesBadMembershipChangesAndWelcomes) {
  start_with_bob();
  auto g = alice.group(kGroup);
  auto nobody = mls::add_members_to_group(alice.client, g, {});
  ASSERT_FALSE(nobody);
  EXPECT_TRUE(is_message(nobody.error(), "crypto-mls-add-members-to-group-1"));
  // Taken before the add, so it is a well-formed tree that no longer fits the Welcome made below.
  const Bytes earlier_tree = g.tree().encode();

  auto added = add(alice, {&carol_laptop});
  auto failure = [](Device& device, const Bytes& welcome, const Bytes& tree) {
    auto joined = mls::join_group_from_welcome(device.client, mls::decode_welcome(welcome).value(), tree);
    // On an unexpected success this returns an error whose text matches no expected message, so
    // the check in the caller fails.
    return joined ? common::Error("joined") : joined.error();
  };
  // A missing tree has its own id. A tree of the wrong epoch and a Welcome meant for another
  // device share the second one.
  EXPECT_TRUE(is_message(failure(carol_laptop, added.welcome, {}), "crypto-mls-join-group-from-welcome-1"));
  EXPECT_TRUE(is_message(failure(carol_laptop, added.welcome, earlier_tree), "crypto-mls-join-group-from-welcome-2"));
  EXPECT_TRUE(
      is_message(failure(carol_phone, added.welcome, added.ratchet_tree), "crypto-mls-join-group-from-welcome-2"));
  // The failed attempts left the key package in place.
  EXPECT_TRUE(carol_laptop.join(added));

  auto missing = mls::load_group(alice.client, Bytes(16, 0xAB));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            message_text("crypto-mls-load-group-2", {{"hex_encode", "abababababababababababababababab"}}));
}

TEST_F(MlsGroup, EachReaderRefusesTheOtherKindsOfMessage) {
  start_with_bob();
  const Bytes info = mls::export_group_info_with_tree(alice.client, alice.group(kGroup)).value();
  // This add moves Alice to epoch 2 while Bob stays at 1, which does not matter here, as Bob is
  // given no commit.
  const Bytes welcome = add(alice, {&carol_laptop}).welcome;
  const Bytes package = mls::encode_key_package(mls::key_package(alice.client).value()).value();
  auto g = bob.group(kGroup);

  struct Case {
    std::string name;
    common::Result<void> outcome;
    std::string_view id;
  };
  // The calls return results of different types; dropping the value and keeping the error lets
  // them share one table.
  auto drop = [](auto result) -> common::Result<void> {
    if (!result) return common::fail(result.error());
    return {};
  };
  // Empty input fails with each function's own first id, since there is no message to parse.
  // External join given a key package reports the id of group_info_epoch, but given nothing it
  // reports its own.
  const std::vector<Case> cases = {
      {"process welcome", drop(mls::process_incoming(bob.client, g, welcome)), "crypto-mls-decrypt-message-2"},
      {"process group info", drop(mls::process_incoming(bob.client, g, info)), "crypto-mls-decrypt-message-2"},
      {"process key package", drop(mls::process_incoming(bob.client, g, package)), "crypto-mls-decrypt-message-2"},
      {"process nothing", drop(mls::process_incoming(bob.client, g, {})), "crypto-mls-process-incoming-1"},
      {"welcome from group info", drop(mls::decode_welcome(info)), "crypto-mls-decode-welcome-2"},
      {"welcome from nothing", drop(mls::decode_welcome({})), "crypto-mls-decode-welcome-1"},
      {"epoch of welcome", drop(mls::group_info_epoch(welcome)), "crypto-mls-group-info-epoch-2"},
      {"epoch of nothing", drop(mls::group_info_epoch({})), "crypto-mls-group-info-epoch-1"},
      {"join by key package", drop(mls::external_join(carol_phone.client, package)), "crypto-mls-group-info-epoch-2"},
      {"join by nothing", drop(mls::external_join(carol_phone.client, {})), "crypto-mls-external-join-1"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.outcome) << c.name;
    EXPECT_TRUE(is_message(c.outcome.error(), c.id)) << c.name;
  }
}

TEST_F(MlsGroup, ExternalJoinRefusesAnUnusableGroupInfo) {
  start_with_bob();
  auto info = alice.group(kGroup).group_info().value();
  auto without_tree = info;
  std::erase_if(without_tree.extensions, [](const auto& e) { return e.type == platform::mls::extension_ratchet_tree; });
  // Signing again after the tree is taken out leaves the signature valid, so the missing tree is
  // the only reason to refuse.
  ASSERT_TRUE(without_tree.sign(alice.client.signer.private_key));
  auto forged = info;
  // The opposite case: the tree is still there and only the signature is wrong.
  forged.signature.back() ^= 1;
  for (const auto& bad : {without_tree, forged}) {
    auto joined = mls::external_join(carol_phone.client, platform::mls::wrap_message(bad).encode());
    ASSERT_FALSE(joined);
    EXPECT_TRUE(is_message(joined.error(), "crypto-mls-external-join-2"));
  }
  // A refused join must leave no half-made group in the client's storage.
  EXPECT_FALSE(mls::load_group(carol_phone.client, kGroup));
}

TEST_F(MlsGroup, DeletingAGroupLeavesTheOthers) {
  const Bytes other(16, 9);
  ASSERT_TRUE(mls::create_empty_group(alice.client, kGroup));
  ASSERT_TRUE(mls::create_empty_group(alice.client, other));
  mls::delete_group(alice.client, kGroup);
  // Reloading shows that the deletion reached the store; otherwise the group would come back with
  // the saved state.
  alice.restart();
  auto gone = mls::load_group(alice.client, kGroup);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(),
            message_text("crypto-mls-load-group-2", {{"hex_encode", "42424242424242424242424242424242"}}));
  EXPECT_TRUE(mls::load_group(alice.client, other));
}

TEST_F(MlsGroup, SframeKeyDependsOnContextAndEpoch) {
  start_with_bob();
  auto g = alice.group(kGroup);
  const auto key = mls::export_sframe_key(alice.client, g, kGroup).value();
  // Exporting again in the same epoch with the same context gives the same key, so exporting uses
  // nothing up.
  EXPECT_EQ(mls::export_sframe_key(alice.client, g, kGroup).value(), key);
  EXPECT_NE(mls::export_sframe_key(alice.client, g, Bytes{1}).value(), key);
  add(alice, {&carol_laptop});
  EXPECT_NE(mls::export_sframe_key(alice.client, alice.group(kGroup), kGroup).value(), key);
}

TEST(MlsIncoming, RefusesACommitBringingInALeafWithoutABasicCredential) {
  namespace pm = platform::mls;
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  const auto accepting_x509 = [&](const pm::Credential& credential, const Bytes& key) {
    auto leaf = pm::own_leaf_template(credential, key, now);
    // MLS requires members to support the credential types in use, so both leaves built here list
    // X.509; without that the join could fail before the check under test.
    leaf.capabilities.credentials.push_back(pm::credential_x509);
    return leaf;
  };
  // Alice's leaf accepts X.509 members, so only this library stands in the way.
  Device alice("alice@node");
  auto own =
      pm::Group::create(*pm::CipherSuite::find(mls::kCipherSuite), kGroup,
                        accepting_x509(alice.client.credential, alice.client.signature_key), alice.client.signer);
  ASSERT_TRUE(own);
  // Puts the group into Alice's storage by hand, because it was created through the platform
  // layer; alice.group below could not find it otherwise.
  alice.client.provider.write([&](pm::Storage& storage) { own->save(storage); });

  Device mallory("mallory@node");
  const pm::Credential x509{.type = pm::credential_x509, .identity = {}, .certificates = {Bytes{1, 2, 3}}};
  // Joins through the platform layer, which accepts this credential as the assertion below shows,
  // so the refusal has to come from process_incoming.
  auto joined = pm::Group::join_external(own->group_info().value(), accepting_x509(x509, mallory.client.signature_key),
                                         mallory.client.signer);
  ASSERT_TRUE(joined) << joined.error().text();
  auto g = alice.group(kGroup);
  auto incoming = mls::process_incoming(alice.client, g, joined->commit.encode());
  ASSERT_FALSE(incoming);
  EXPECT_TRUE(is_message(incoming.error(), "crypto-mls-process-incoming-2"));
  // Here the inner text is spelled out, because the same outer id could also cover a commit
  // refused for some other reason.
  EXPECT_EQ(incoming.error().cause()->text(), "MLS: a new leaf's credential is not basic");
}

}  // namespace
}  // namespace tirna::crypto
