// A device whose group state fell behind the node's (a commit of its own that the node took while
// the device lost it) joins the group again by external commit in place of its old leaf, and the
// others take that form in; an external commit that removes another member's leaf is refused.

#include <gtest/gtest.h>

#include "groups_test_support.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/membership.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/requests/group_state.hpp"
#include "tirna/core/requests/messages.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::core::groups_tests {
namespace {

using Texts = std::vector<std::string>;
using testing::Device;
namespace mls = crypto::mls;

class Rejoin : public testing::GroupsTest {
 protected:
  common::Uuid group_of_ann_and_bob() {
    auto made = run(start_group_conversation(*ann_.session, {"bob"}, true));
    EXPECT_TRUE(made) << made.error().text();
    EXPECT_TRUE(run(accept_pending_welcomes(*bob_.session)));
    return made ? *made : common::Uuid{};
  }
  void list_member(const common::Uuid& conversation, std::string_view username) {
    ASSERT_TRUE(run(authed_request(*ann_.session, [&](const NodeApi& api, std::string_view token) {
      return post_conversation_member(api, token, conversation, username);
    })));
  }
  void add_by(Device& member, const common::Uuid& conversation, std::string_view username) {
    auto held = run(member.session->lock_mls());
    ASSERT_TRUE(held);
    auto added = run(add_user_devices(*member.session, *held, conversation, username));
    ASSERT_TRUE(added) << added.error().text();
  }
  mls::Group group_at(Device& device, const common::Uuid& conversation) {
    auto held = run(device.session->lock_mls());
    EXPECT_TRUE(held);
    auto group = mls::load_group(device.session->mls(*held), conversation.octets());
    EXPECT_TRUE(group) << group.error().text();
    return std::move(*group);
  }

  Device ann_{"ann", "ann", 0x11};
  Device bob_{"bob", "bob", 0x22};
  Device carol_{"carol", "carol", 0x33};
  Device dave_{"dave", "dave", 0x44};
  Device mallory_{"mallory", "mallory", 0x55};
};

TEST_F(Rejoin, ADeviceLeftBehindJoinsAgainInPlaceOfItsOldLeaf) {
  connect(ann_);
  connect(bob_);
  connect(carol_);
  connect(dave_);
  const common::Uuid conversation = group_of_ann_and_bob();
  list_member(conversation, "dave");
  list_member(conversation, "carol");

  // Bob adds Dave; the node takes the commit, and then Bob's device loses it.
  mls::StorageSnapshot before;
  {
    auto held = run(bob_.session->lock_mls());
    ASSERT_TRUE(held);
    before = mls::snapshot_storage(bob_.session->mls(*held), conversation.octets());
  }
  add_by(bob_, conversation, "dave");
  {
    auto held = run(bob_.session->lock_mls());
    ASSERT_TRUE(held);
    mls::restore_storage(bob_.session->mls(*held), std::move(before));
  }

  // Bob's next change is refused as stale, catching up cannot take his own commit in: he joins
  // again and the change goes through on the group he rejoined.
  add_by(bob_, conversation, "carol");
  ASSERT_TRUE(run(accept_pending_welcomes(*dave_.session)));
  ASSERT_TRUE(run(accept_pending_welcomes(*carol_.session)));
  EXPECT_EQ(fetch_texts(ann_, conversation), Texts{});
  EXPECT_EQ(fetch_texts(dave_, conversation), Texts{});

  send(bob_, conversation, "back in step");
  for (Device* reader : {&ann_, &carol_, &dave_}) {
    EXPECT_EQ(fetch_texts(*reader, conversation), Texts{"back in step"}) << reader->profile;
  }
  send(ann_, conversation, "welcome back");
  EXPECT_EQ(fetch_texts(bob_, conversation), Texts{"welcome back"});

  // One leaf for Bob, the same epoch everywhere.
  const auto at_ann = group_at(ann_, conversation);
  EXPECT_EQ(mls::member_leaf_indices(at_ann, "bob", "testnode").size(), 1u);
  EXPECT_EQ(at_ann.members().size(), 4u);
  for (Device* member : {&bob_, &carol_, &dave_}) {
    EXPECT_EQ(group_at(*member, conversation).epoch(), at_ann.epoch()) << member->profile;
  }
}

TEST_F(Rejoin, AnExternalCommitRemovingAnotherMembersLeafIsRefused) {
  connect(ann_);
  connect(bob_);
  connect(mallory_);
  const common::Uuid conversation = group_of_ann_and_bob();
  list_member(conversation, "mallory");

  // Mallory's real, certified device joins from the published group information and, in the same
  // signed commit, removes Bob's leaf.
  auto published = run(authed_request(*mallory_.session, [&](const NodeApi& api, std::string_view token) {
    return get_group_info(api, token, conversation);
  }));
  ASSERT_TRUE(published && *published);
  common::Bytes bob_key;
  {
    auto held = run(bob_.session->lock_mls());
    ASSERT_TRUE(held);
    bob_key = bob_.session->mls(*held).signature_key;
  }
  const auto bob_leaf = mls::find_leaf_index(group_at(ann_, conversation), bob_key);
  ASSERT_TRUE(bob_leaf);
  common::Bytes forged;
  {
    auto held = run(mallory_.session->lock_mls());
    ASSERT_TRUE(held);
    auto joined = mls::external_join(mallory_.session->mls(*held), (*published)->group_info, *bob_leaf);
    ASSERT_TRUE(joined) << joined.error().text();
    forged = joined->commit;
  }
  ASSERT_TRUE(run(authed_request(*mallory_.session, [&](const NodeApi& api, std::string_view token) {
    return post_commit(api, token, conversation, forged, (*published)->epoch);
  })));

  const std::uint64_t epoch = group_at(ann_, conversation).epoch();
  for (Device* member : {&ann_, &bob_}) {
    testing::RecordedDiagnostics recorded;
    EXPECT_EQ(fetch_texts(*member, conversation), Texts{}) << member->profile;
    EXPECT_NE(recorded.text().find("не обработан"), std::string::npos) << recorded.text();
    const auto group = group_at(*member, conversation);
    EXPECT_EQ(group.epoch(), epoch) << member->profile;
    EXPECT_EQ(mls::member_leaf_indices(group, "bob", "testnode").size(), 1u) << member->profile;
    EXPECT_TRUE(mls::member_leaf_indices(group, "mallory", "testnode").empty()) << member->profile;
  }
  send(ann_, conversation, "still ours");
  EXPECT_EQ(fetch_texts(bob_, conversation), Texts{"still ours"});
}

}  // namespace
}  // namespace tirna::core::groups_tests
