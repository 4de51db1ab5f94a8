// Adding a user to a server puts every device of the user into each public channel's group and
// leaves private channels alone.

#include <gtest/gtest.h>

#include "groups_test_support.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/welcomes.hpp"
#include "tirna/core/requests/channels.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/servers/server_member.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::core::groups_tests {
namespace {

using testing::count_requests;
using testing::Device;

// Builds a server with two public channels and one private one, runs add_server_member as Ann, and
// judges the result from the requests the node recorded and the welcomes that Bob's two devices
// accept. Channel groups must exist before the member is added, so make_channel_group creates,
// saves and publishes them first, holding Ann's MLS lock across all three steps. A second run then
// checks that repeating the operation adds nothing to a group Bob is already in.
class ServerMember : public testing::GroupsTest {
 protected:
  // A channel group held by Ann alone, its group information published.
  void make_channel_group(const common::Uuid& channel) {
    auto held = run(ann_.session->lock_mls());
    ASSERT_TRUE(held);
    // The empty member list leaves Ann's device as the sole leaf, so a later welcome for Bob can
    // only come from add_server_member.
    auto created = crypto::mls::create_group_with_members(ann_.session->mls(*held), channel.octets(), {});
    ASSERT_TRUE(created);
    StoreKvView kv(ann_.session->store());
    // Creating the group changes the in-memory MLS storage; this writes it to Ann's store through
    // the key-value view.
    ASSERT_TRUE(run(crypto::mls::save_storage(ann_.session->mls(*held), kv)));
    run(publish_group_info(*ann_.session, *held, created->group, channel));
  }

  Device ann_{"ann", "ann", 0x11};
  Device bob_{"bob", "bob", 0x22};
  // Same username as bob_ under another profile, so the node sees two devices of one user.
  Device laptop_{"bob-laptop", "bob", 0x22};
};

TEST_F(ServerMember, EveryDeviceEntersEveryPublicChannelAndNoPrivateOne) {
  connect(ann_);
  connect(bob_);
  connect(laptop_);
  const common::Uuid server = common::Uuid::random_v4();
  const common::Uuid general = common::Uuid::random_v4();
  const common::Uuid staff = common::Uuid::random_v4();
  const common::Uuid random = common::Uuid::random_v4();
  ASSERT_TRUE(run(authed_request(*ann_.session, [&](const NodeApi& api, std::string_view token) {
    return post_server(api, token, server, "club", general, "general");
  })));
  // The general channel was made together with the server, so only the other two are posted here.
  // Staff gets no group below, as it must not be touched.
  for (const auto& [channel, is_private, name] :
       {std::tuple{staff, true, "staff"}, std::tuple{random, false, "random"}}) {
    ASSERT_TRUE(run(authed_request(*ann_.session, [&](const NodeApi& api, std::string_view token) {
      return post_channel(api, token, server, channel, is_private, name, true);
    })));
  }
  make_channel_group(general);
  make_channel_group(random);

  auto added = run(add_server_member(*ann_.session, "bob", server));
  ASSERT_TRUE(added) << added.error().text();
  const std::string base = "/v1/servers/" + server.to_string();
  EXPECT_EQ(count_requests(node_, base + "/channels/" + general.to_string() + "/members", "POST"), 1u);
  EXPECT_EQ(count_requests(node_, base + "/channels/" + random.to_string() + "/members", "POST"), 1u);
  // No method is given here, unlike the counts above, so a request of another kind to this path
  // would fail the check too.
  EXPECT_EQ(count_requests(node_, base + "/channels/" + staff.to_string() + "/members"), 0u);
  EXPECT_EQ(count_requests(node_, "/v1/conversations/" + staff.to_string() + "/welcome"), 0u);
  EXPECT_EQ(count_requests(node_, base + "/members", "POST"), 1u);
  // The server membership is posted last, after the channel work.
  EXPECT_EQ(node_.requests().back().target, base + "/members");
  for (Device* device : {&bob_, &laptop_}) {
    auto accepted = run(accept_pending_welcomes(*device->session));
    ASSERT_TRUE(accepted) << accepted.error().text();
    std::vector<common::Uuid> ids;
    for (const auto& entry : *accepted) ids.push_back(entry.conversation_id);
    // Vector equality also fixes the order, general before random, and rules out a second welcome
    // for the same channel.
    EXPECT_EQ(ids, (std::vector<common::Uuid>{general, random})) << device->profile;
  }
  // A second run finds Bob in every public channel: only the server membership is posted again.
  const std::size_t commits = count_requests(node_, "/v1/conversations/" + general.to_string() + "/messages", "POST");
  EXPECT_TRUE(run(add_server_member(*ann_.session, "bob", server)));
  EXPECT_EQ(count_requests(node_, "/v1/conversations/" + general.to_string() + "/messages", "POST"), commits);
  EXPECT_EQ(count_requests(node_, base + "/members", "POST"), 2u);
}

}  // namespace
}  // namespace tirna::core::groups_tests
