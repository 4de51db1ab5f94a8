// The node hands out what a hostile node could: key packages of devices the user never
// certified, Welcomes and group information of another group than the conversation it names,
// group information of a group it made itself with leaves of devices the user never certified.
// None of it may enter this device's groups. And a Welcome one device cannot get does not keep
// the others from theirs.

#include <gtest/gtest.h>

#include <map>

#include "groups_test_support.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/commit_with_retry.hpp"
#include "tirna/core/groups/membership.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/groups/welcomes.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/requests/group_state.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/crypto/kv_store.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/crypto/mls/messages.hpp"

namespace tirna::core::groups_tests {
namespace {

using Texts = std::vector<std::string>;
using testing::count_requests;
using testing::Device;
using testing::MemoryKv;

// Helpers that shape what the node answers and look straight into a device's MLS state. A reply
// put in with set_reply stands in for the node's own answer on that path, so a test that goes on
// to the genuine case has to clear it first.
class HostileNode : public testing::GroupsTest {
 protected:
  // A valid, well-signed key package of an MLS client outside the account, with `identity` as its
  // credential.
  std::string forged_claim(std::string_view identity) {
    // The client's keys live only in this in-memory store, so the package carries a sound
    // signature from a key that belongs to no signed-in device.
    MemoryKv kv;
    auto client = run(crypto::mls::load_or_create(kv, common::as_bytes(identity)));
    EXPECT_TRUE(client);
    auto package = crypto::mls::key_package(*client);
    EXPECT_TRUE(package);
    auto encoded = crypto::mls::encode_key_package(*package);
    EXPECT_TRUE(encoded);
    return R"({"key_packages":[{"device_id":"dddddddd-0000-4000-8000-000000000001","key_package_bytes":")" +
           to_b64(*encoded) + R"("}]})";
  }

  // Takes the MLS lock itself, so call it without holding that lock. A lock that cannot be taken
  // also reads as false, which makes a false result weaker evidence than a true one.
  bool holds_group(Device& device, const common::Uuid& id) {
    auto held = run(device.session->lock_mls());
    return held && crypto::mls::load_group(device.session->mls(*held), id.octets()).has_value();
  }

  // The device's MLS state no longer holds the group, and its next accept_pending_welcomes
  // catches up by external commit.
  void lose_group(Device& device, const common::Uuid& id) {
    {
      // The lock is needed for access to the MLS client and is held only for the deletion; the
      // inner block ends before the sync time is touched.
      auto held = run(device.session->lock_mls());
      ASSERT_TRUE(held);
      crypto::mls::delete_group(device.session->mls(*held), id.octets());
    }
    // With no time recorded, the device counts as never synced and the catch-up is due at once.
    // Deleting the group without this could leave the next accept_pending_welcomes with nothing to
    // do.
    device.session->last_device_sync().with([](auto& last) { last.reset(); });
  }

  // The next accept_pending_welcomes of the device leaves out the catch-up by external commit.
  void skip_device_sync(Device& device) {
    // A sync recorded as just done is not due again yet. Tests use this when a group must arrive
    // through its Welcome or not at all.
    device.session->last_device_sync().with([](auto& last) { last = std::chrono::steady_clock::now(); });
  }

  // The node's group information for `conversation` is `group_info` from now on.
  void serve_group_info(const common::Uuid& conversation, common::ByteView group_info) {
    // The epoch is read out of the group information itself, so the two fields of the reply agree
    // and a refusal cannot come from a mismatch between them.
    auto epoch = crypto::mls::group_info_epoch(group_info);
    ASSERT_TRUE(epoch);
    node_.set_reply("/v1/conversations/" + conversation.to_string() + "/group_info",
                    {.status = 200,
                     .body = R"({"epoch":)" + std::to_string(*epoch) + R"(,"group_info":")" + to_b64(group_info) +
                             R"("})"});
  }

  // Group information for `conversation`, valid and signed, of a group the client alone made.
  common::Bytes group_info_made_by(crypto::mls::MlsClient& client, const common::Uuid& conversation) {
    // The group takes the conversation's own id, so comparing ids finds nothing wrong with it.
    // Only the leaf of the client that made it tells it apart from the true group.
    auto group = crypto::mls::create_empty_group(client, conversation.octets());
    EXPECT_TRUE(group) << group.error().text();
    if (!group) return {};
    auto info = crypto::mls::export_group_info_with_tree(client, *group);
    EXPECT_TRUE(info) << info.error().text();
    return info ? *info : common::Bytes{};
  }

  // Only lists the Welcomes; nothing is joined or acknowledged, so they are still there for a
  // later accept_pending_welcomes.
  std::vector<PendingWelcome> waiting_for(Device& device) {
    auto waiting = run(authed_request(*device.session, [&](const NodeApi& api, std::string_view token) {
      return get_pending_welcomes(api, token, device.session->device_id());
    }));
    EXPECT_TRUE(waiting);
    return waiting ? *waiting : std::vector<PendingWelcome>{};
  }

  Device ann_{"ann", "ann", 0x11};
  Device bob_{"bob", "bob", 0x22};
  Device carol_{"carol", "carol", 0x33};
};

// Each package is well formed and correctly signed, so what must stop it is the check against
// Bob's certified devices, not a parsing error.
TEST_F(HostileNode, ClaimedKeyPackagesOfUncertifiedDevicesAreDropped) {
  connect(ann_);
  connect(bob_);
  // The three cases differ only in the credential: a wrong user, the right user with an unknown
  // key, and the right name on the wrong node. The second is the one that a comparison of names
  // alone would let through.
  const std::vector<std::pair<const char*, std::string>> forgeries = {
      {"another user's credential", "mallory@testnode"},
      {"the user's credential on a key no device of his holds", "bob@testnode"},
      {"the user's name on another node", "bob@elsewhere"},
  };
  for (const auto& [name, identity] : forgeries) {
    SCOPED_TRACE(name);
    node_.set_reply("/v1/key_packages/claim_all", {.status = 200, .body = forged_claim(identity)});
    auto started = run(start_group_conversation(*ann_.session, {"bob"}, true));
    ASSERT_FALSE(started);
    // With its single package dropped, Bob has no usable device left, so the start fails with the
    // message that names him instead of creating a group without him.
    EXPECT_EQ(started.error().text(), testing::message("core-claim-device-key-packages-1", {{"username", "bob"}}));
  }
  // The refusal has to come before the conversation is created on the node, so no empty
  // conversation is left behind by the three attempts.
  EXPECT_EQ(count_requests(node_, "/v1/conversations", "POST"), 0u);
  // Bob's real package passes the same check.
  node_.clear_reply("/v1/key_packages/claim_all");
  EXPECT_TRUE(run(start_group_conversation(*ann_.session, {"bob"}, true)));
}

TEST_F(HostileNode, AWelcomeForAnotherGroupThanItsConversationIsRefused) {
  connect(ann_);
  connect(carol_);
  auto real = run(start_group_conversation(*ann_.session, {"carol"}, true));
  ASSERT_TRUE(real) << real.error().text();
  // Carol's genuine Welcome is read first, because its id, bytes and tree are reused in the
  // altered reply below.
  const auto waiting = waiting_for(carol_);
  ASSERT_EQ(waiting.size(), 1u);
  const common::Uuid named = common::Uuid::random_v4();
  // Only the conversation id is changed. The Welcome would open correctly for Carol, so the
  // refusal must come from comparing the group's id with the conversation named beside it.
  node_.set_reply("/v1/conversations/pending_welcomes",
                  {.status = 200,
                   .body = R"([{"id":)" + std::to_string(waiting[0].id) + R"(,"conversation_id":")" +
                           named.to_string() + R"(","welcome_bytes":")" + to_b64(waiting[0].welcome) +
                           R"(","ratchet_tree_bytes":")" + to_b64(waiting[0].ratchet_tree) + R"("}])"});
  // Without this, Carol could enter the true group by external commit in the same call, and the
  // checks below would no longer speak about the Welcome.
  skip_device_sync(carol_);
  auto accepted = run(accept_pending_welcomes(*carol_.session));
  // A refused Welcome is skipped and is not an error of the whole call: the result is a success
  // with an empty list.
  ASSERT_TRUE(accepted) << accepted.error().text();
  EXPECT_TRUE(accepted->empty());
  EXPECT_TRUE(rows_of(carol_).empty());
  EXPECT_FALSE(holds_group(carol_, *real));
  // An acknowledgement would tell the node that the Welcome was used, so a refused one must not be
  // acknowledged.
  EXPECT_EQ(count_requests(node_, "/v1/conversations/pending_welcomes/" + std::to_string(waiting[0].id) + "/ack"),
            0u);

  // Nothing of the refused join stayed: the true Welcome still opens the group.
  node_.clear_reply("/v1/conversations/pending_welcomes");
  // Skipped again so that the group can only come from the Welcome, which shows that the refused
  // attempt did not use up the key material it needs.
  skip_device_sync(carol_);
  accepted = run(accept_pending_welcomes(*carol_.session));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(*accepted, (std::vector<AcceptedConversation>{{*real, 1, true}}));
}

TEST_F(HostileNode, GroupInformationOfAnotherGroupIsNotJoined) {
  connect(ann_);
  connect(bob_);
  auto real = run(start_group_conversation(*ann_.session, {"bob"}, true));
  ASSERT_TRUE(real) << real.error().text();
  auto published = run(authed_request(*ann_.session, [&](const NodeApi& api, std::string_view token) {
    return get_group_info(api, token, *real);
  }));
  ASSERT_TRUE(published && *published);

  Device laptop{"bob-laptop", "bob", 0x22};
  // No key packages are published and the laptop was not there when the group was made, so the
  // external commit is its only way in.
  connect(laptop, 0);
  const common::Uuid named = common::Uuid::random_v4();
  // The node lists only the random id, and below it answers for that id with the true group's
  // information, so the mismatch is between the listed conversation and the group inside.
  node_.set_reply("/v1/conversations/mine", {.status = 200, .body = "[\"" + named.to_string() + "\"]"});
  node_.set_reply("/v1/conversations/" + named.to_string() + "/group_info",
                  {.status = 200,
                   .body = R"({"epoch":)" + std::to_string((*published)->epoch) + R"(,"group_info":")" +
                           to_b64((*published)->group_info) + R"("})"});
  auto accepted = run(accept_pending_welcomes(*laptop.session));
  ASSERT_TRUE(accepted) << accepted.error().text();
  EXPECT_TRUE(accepted->empty());
  EXPECT_TRUE(rows_of(laptop).empty());
  EXPECT_FALSE(holds_group(laptop, *real));
  // No method is given here, so reading the messages counts as well as posting: the device must
  // not touch the named conversation's messages at all.
  EXPECT_EQ(count_requests(node_, "/v1/conversations/" + named.to_string() + "/messages"), 0u);
  // Nor may a join commit reach the true group, whose information was used under the wrong name.
  EXPECT_EQ(count_requests(node_, "/v1/conversations/" + real->to_string() + "/messages", "POST"), 0u);
}

TEST_F(HostileNode, ForgedGroupInformationIsNotJoinedAgain) {
  connect(ann_);
  connect(bob_);
  // Starting the conversation checks Bob's device and pins his identity key on Ann's device.
  auto started = run(start_group_conversation(*ann_.session, {"bob"}, true));
  ASSERT_TRUE(started) << started.error().text();
  const common::Uuid conversation = *started;
  ASSERT_TRUE(run(accept_pending_welcomes(*bob_.session)));

  // The node swaps Bob's identity key for one of its own and certifies a device of its own with it.
  node_.replace_identity_key("bob", testing::identity_of(0x66).public_key());
  // The seed matches the swapped identity key, so this device signs in as Bob and is certified on
  // the node's side. Ann's pinned key is what still tells it from Bob's own devices.
  Device node_device{"node-device", "bob", 0x66};
  connect(node_device, 0);
  MemoryKv kv;
  // This client has Bob's exact credential but a key of its own that was never registered as a
  // device.
  auto stranger = run(crypto::mls::load_or_create(kv, common::as_bytes(std::string_view("bob@testnode"))));
  ASSERT_TRUE(stranger);
  common::Bytes by_node_device;
  {
    auto held = run(node_device.session->lock_mls());
    ASSERT_TRUE(held);
    by_node_device = group_info_made_by(node_device.session->mls(*held), conversation);
  }
  // The first case fails because no device of Bob's has the key; the second has a registered
  // device, and fails only because its certificate does not come from the identity key that Ann
  // pinned.
  const std::vector<std::pair<const char*, common::Bytes>> forgeries = {
      {"Bob's leaf on a key no device of his holds", group_info_made_by(*stranger, conversation)},
      {"Bob's leaf on a device certified by a key other than his pinned one", by_node_device},
  };
  const std::string messages = "/v1/conversations/" + conversation.to_string() + "/messages";
  for (const auto& [name, group_info] : forgeries) {
    SCOPED_TRACE(name);
    serve_group_info(conversation, group_info);
    // Ann's device has lost the group and catches up with the node's list of her conversations.
    lose_group(ann_, conversation);
    // Counted anew on each pass and compared afterwards, since earlier steps may have posted to
    // this path already. An unchanged count means that no join commit was sent.
    const std::size_t posts = count_requests(node_, messages, "POST");
    // Set up before the call so that it catches the diagnostics written during it.
    testing::RecordedDiagnostics recorded;
    auto accepted = run(accept_pending_welcomes(*ann_.session));
    ASSERT_TRUE(accepted) << accepted.error().text();
    EXPECT_TRUE(accepted->empty());
    EXPECT_FALSE(holds_group(ann_, conversation));
    EXPECT_EQ(count_requests(node_, messages, "POST"), posts);
    // An empty result could have other causes, such as a catch-up that never ran; the recorded
    // refusal shows that the group information was looked at and turned down.
    EXPECT_NE(recorded.text().find("ОТВЕРГНУТ"), std::string::npos) << recorded.text();
  }

  // The true group information is taken, in place of Ann's old leaf.
  node_.replace_identity_key("bob", testing::identity_of(bob_.seed).public_key());
  node_.clear_reply("/v1/conversations/" + conversation.to_string() + "/group_info");
  // The group is already absent after the loop; what matters here is the cleared sync time, which
  // makes the catch-up due once more.
  lose_group(ann_, conversation);
  auto accepted = run(accept_pending_welcomes(*ann_.session));
  ASSERT_TRUE(accepted) << accepted.error().text();
  ASSERT_EQ(accepted->size(), 1u);
  send(ann_, conversation, "back again");
  // Bob can read this only if his device took in Ann's join commit, so it checks both sides of the
  // rejoin.
  EXPECT_EQ(fetch_texts(bob_, conversation), Texts{"back again"});
}

TEST_F(HostileNode, AWelcomeRefusedForOneDeviceStillReachesTheOthers) {
  connect(ann_);
  connect(bob_);
  connect(carol_);
  auto group = run(start_group_conversation(*ann_.session, {"bob", "carol"}, true));
  ASSERT_TRUE(group) << group.error().text();
  // Arbitrary bytes are enough, because the test only delivers and lists them and never opens them
  // as MLS messages.
  const common::Bytes welcome = {1, 2, 3};
  const common::Bytes tree = {4, 5};
  // The unknown device stands in the middle on purpose: Bob's entry comes before the failure and
  // Carol's after it, so Carol's delivery shows that sending goes on past a refusal.
  const std::vector<NewDevice> devices = {{"bob", bob_.session->device_id()},
                                          {"bob", common::Uuid::random_v4()},
                                          {"carol", carol_.session->device_id()}};
  auto sent = run(send_welcome(*ann_.session, devices, welcome, tree, *group));
  ASSERT_FALSE(sent);
  ASSERT_NE(http_error_of(sent.error()), nullptr);
  EXPECT_EQ(http_error_of(sent.error())->status(), 404);
  // The error has to name the device that was refused, since the other two in the same call were
  // served.
  EXPECT_NE(sent.error().text().find(devices[1].device_id.to_string()), std::string::npos) << sent.error().text();
  for (Device* device : {&bob_, &carol_}) {
    const auto waiting = waiting_for(*device);
    // Both devices also have an unaccepted Welcome from the group's start, so the search looks for
    // these bytes among several and does not expect a single entry.
    EXPECT_TRUE(std::ranges::any_of(waiting, [&](const PendingWelcome& w) { return w.welcome == welcome; }))
        << device->profile;
  }
}

TEST_F(HostileNode, AStartedConversationIsKeptWhenItsWelcomeFails) {
  connect(ann_);
  connect(bob_);
  // Bob's real key package, handed out under a device id the node does not know.
  auto claimed = run(authed_request(*ann_.session, [&](const NodeApi& api, std::string_view token) {
    return post_key_packages_claim_all(api, token, "bob");
  }));
  ASSERT_TRUE(claimed && claimed->size() == 1);
  // The package is genuine and passes the device check; only the id beside it is unknown to the
  // node, so the failure is put off until the Welcome is delivered.
  node_.set_reply("/v1/key_packages/claim_all",
                  {.status = 200,
                   .body = R"({"key_packages":[{"device_id":")" + common::Uuid::random_v4().to_string() +
                           R"(","key_package_bytes":")" + to_b64((*claimed)[0].key_package) + R"("}]})"});
  auto started = run(start_group_conversation(*ann_.session, {"bob"}, true));
  ASSERT_FALSE(started);
  ASSERT_NE(http_error_of(started.error()), nullptr);
  EXPECT_EQ(http_error_of(started.error())->status(), 404);
  const auto rows = rows_of(ann_);
  // The call returned an error, yet the conversation must be in the local store, because the group
  // already exists by the time the Welcome is sent.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].second, "bob");
  const common::Uuid id = *common::Uuid::parse(rows[0].first);
  // After a restart the group can only come from the profile folder, so this shows that it was
  // saved and not just held in memory.
  restart(ann_);
  EXPECT_TRUE(holds_group(ann_, id));
  // Exactly one upload: the group information was published despite the failed Welcome, and the
  // restart did not send it again.
  EXPECT_EQ(count_requests(node_, "/v1/conversations/" + rows[0].first + "/group_info", "PUT"), 1u);
}

TEST_F(HostileNode, AWelcomeAfterRemovalAndReAddingIsUsed) {
  connect(ann_);
  // The first start and the later re-adding each need a key package of Bob's, so more than one
  // must be published.
  connect(bob_, 3);
  auto started = run(start_conversation(*ann_.session, "bob", true));
  ASSERT_TRUE(started);
  const common::Uuid pair = started->conversation_id;
  ASSERT_TRUE(run(accept_pending_welcomes(*bob_.session)));
  {
    auto held = run(ann_.session->lock_mls());
    ASSERT_TRUE(held);
    ASSERT_TRUE(run(remove_user_devices(*ann_.session, *held, pair, "bob")));
  }
  // The fetch yields no text but lets Bob's device process its own removal before it is added
  // again. The following Welcome therefore meets a device that has already known this group.
  EXPECT_EQ(fetch_texts(bob_, pair), Texts{});
  {
    auto held = run(ann_.session->lock_mls());
    ASSERT_TRUE(held);
    ASSERT_TRUE(run(add_user_devices(*ann_.session, *held, pair, "bob")));
  }
  auto accepted = run(accept_pending_welcomes(*bob_.session));
  ASSERT_TRUE(accepted) << accepted.error().text();
  ASSERT_EQ(accepted->size(), 1u);
  EXPECT_EQ((*accepted)[0].conversation_id, pair);
  send(ann_, pair, "welcome back");
  // Being listed as accepted is not enough: reading a new message shows that Bob holds the group's
  // current keys and not those from before his removal.
  EXPECT_EQ(fetch_texts(bob_, pair), Texts{"welcome back"});
}

}  // namespace
}  // namespace tirna::core::groups_tests
