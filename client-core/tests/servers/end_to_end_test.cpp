// A server on the test node through the public session API. Ann owns it; Bob is its admin, Carl
// its moderator, Dave and Erin plain members. The general channel holds all five; the private
// staff channel Ann, Bob and Dave. A moderator deletes a message and a plain member tries the
// same with a forged moderator's mark; the moderator kicks Erin; the admin bans Dave for an hour,
// whose devices leave both channels' groups so that what follows is unreadable to him; the ban is
// lifted; the listings show what the node holds.

#include <gtest/gtest.h>

#include "servers_test_support.hpp"
#include "tirna/core/requests/channels.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/requests/messages.hpp"
#include "tirna/core/requests/server_roles.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/servers/moderated_deletion.hpp"
#include "tirna/core/servers/server_removal.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/crypto/mls/messages.hpp"

namespace tirna::core::servers_tests {
namespace {

using testing::message;

class ServerEndToEnd : public testing::ServersTest {
 protected:
  void SetUp() override {
    ServersTest::SetUp();
    ann_ = sign_in("ann", 0x41);
    bob_ = sign_in("bob", 0x42);
    carl_ = sign_in("carl", 0x43);
    dave_ = sign_in("dave", 0x44);
    erin_ = sign_in("erin", 0x45);
    server_ = make_server(*ann_);
    staff_ = make_private_channel(*ann_, server_.id, "staff");
    for (auto* user : {bob_.get(), carl_.get(), dave_.get(), erin_.get()}) {
      add_to_server(*ann_, server_.id, *user, {server_.general});
    }
    for (auto* user : {bob_.get(), dave_.get()}) {
      ASSERT_TRUE(call(*ann_, [&](const NodeApi& api, std::string_view token) {
        return post_channel_member(api, token, server_.id, staff_, user->username());
      }));
    }
    give_role(*ann_, server_.id, "admin", 1 | 2 | 4 | 8 | 16, 20, {bob_.get()});
    give_role(*ann_, server_.id, "moderator", 2 | 16, 10, {carl_.get()});
    make_group(*ann_, server_.general, {bob_.get(), carl_.get(), dave_.get(), erin_.get()});
    make_group(*ann_, staff_, {bob_.get(), dave_.get()});
  }

  std::vector<Session*> everyone() { return {ann_.get(), bob_.get(), carl_.get(), dave_.get(), erin_.get()}; }
  std::int64_t send(Session& from, const common::Uuid& channel, std::string_view text) {
    auto id = run(send_message(from, channel, text));
    EXPECT_TRUE(id) << id.error().text();
    return id.value_or(-1);
  }

  std::shared_ptr<Session> ann_, bob_, carl_, dave_, erin_;
  NewServer server_;
  common::Uuid staff_;
};

TEST_F(ServerEndToEnd, ModerationOfAServerWithAPublicAndAPrivateChannel) {
  // Listings show what the node holds.
  ASSERT_TRUE(call(*ann_, [&](const NodeApi& api, std::string_view token) {
    return put_slow_mode(api, token, server_.id, server_.general, 30);
  }));
  const auto channels = run(list_channels(*bob_, server_.id));
  ASSERT_TRUE(channels) << channels.error().text();
  EXPECT_EQ(*channels, (std::vector<ChannelInfo>{{server_.general, "general", false}, {staff_, "staff", true}}));
  const auto slow = run(slow_mode_by_channel(*bob_, server_.id));
  ASSERT_TRUE(slow);
  EXPECT_EQ(*slow, (SlowModeMap{{server_.general, 30}}));
  const auto roles = run(list_server_roles(*carl_, server_.id));
  ASSERT_TRUE(roles);
  std::vector<std::pair<std::string, std::int32_t>> ranks;
  for (const auto& role : *roles) ranks.emplace_back(role.name, role.rank);
  EXPECT_EQ(ranks, (std::vector<std::pair<std::string, std::int32_t>>{{"member", 0}, {"admin", 20}, {"moderator", 10}}));
  const auto servers = run(list_servers(*dave_));
  ASSERT_TRUE(servers);
  ASSERT_EQ(servers->size(), 1u);
  EXPECT_EQ((*servers)[0].id, server_.id);

  // A moderated deletion by the moderator: gone on the node, honoured by every device.
  const std::int64_t spam = send(*dave_, server_.general, "spam");
  ASSERT_TRUE(run(moderate_delete_message(*carl_, server_.id, server_.general, spam)));
  const std::string mark = moderated_delete_payload(spam);
  const auto carls = run(load_history(*carl_, server_.general));
  ASSERT_TRUE(carls);
  EXPECT_EQ(carls->back().text, mark);
  for (Session* device : {ann_.get(), bob_.get(), dave_.get(), erin_.get()}) {
    SCOPED_TRACE(device->username());
    EXPECT_EQ(fetch_texts(*device, server_.general), std::vector<std::string>{mark});  // "spam" is not served
    const auto honoured = run(accept_moderated_deletion(*device, server_.id, carl_->user_id(), dave_->user_id()));
    ASSERT_TRUE(honoured) << honoured.error().text();
    EXPECT_TRUE(*honoured);
  }
  const auto deleted = call(*ann_, [&](const NodeApi& api, std::string_view token) {
    return get_moderated_deletes(api, token, server_.general);
  });
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, std::vector<std::int64_t>{spam});

  // A plain member: the node refuses the deletion and nothing is sent; the same mark sent as a
  // well-formed, well-signed message is ignored by every device.
  const std::int64_t hello = send(*ann_, server_.general, "hello");
  const std::string posts = "/v1/conversations/" + server_.general.to_string() + "/messages";
  const std::size_t posted = count("POST", posts);
  EXPECT_FALSE(run(moderate_delete_message(*erin_, server_.id, server_.general, hello)));
  EXPECT_EQ(count("POST", posts), posted);
  send(*erin_, server_.general, moderated_delete_payload(hello));
  for (Session* device : {ann_.get(), bob_.get(), carl_.get(), dave_.get()}) {
    SCOPED_TRACE(device->username());
    const auto texts = fetch_texts(*device, server_.general);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), moderated_delete_payload(hello));
    const auto honoured = run(accept_moderated_deletion(*device, server_.id, erin_->user_id(), ann_->user_id()));
    ASSERT_TRUE(honoured) << honoured.error().text();
    EXPECT_FALSE(*honoured);
  }

  // The moderator kicks Erin but may not ban the admin.
  EXPECT_EQ(run(remove_server_member_impl(*carl_, server_.id, bob_->user_id(), Ban{})).error().text(),
            message("core-remove-server-member-impl-1"));
  ASSERT_TRUE(run(remove_server_member_impl(*carl_, server_.id, erin_->user_id(), Kick{})));
  EXPECT_EQ(leaves_of(*carl_, server_.general, "erin"), 0);

  // The admin bans Dave for an hour: his devices leave both groups.
  ASSERT_TRUE(fetch_texts(*bob_, server_.general).empty());
  ASSERT_TRUE(run(remove_server_member_impl(*bob_, server_.id, dave_->user_id(), Ban{3600})));
  for (const auto& channel : {server_.general, staff_}) {
    EXPECT_TRUE(fetch_texts(*ann_, channel).empty());
    EXPECT_EQ(leaves_of(*ann_, channel, "dave"), 0);
    EXPECT_EQ(leaves_of(*bob_, channel, "dave"), 0);
    EXPECT_EQ(leaves_of(*ann_, channel, "bob"), 1);
  }
  const auto bans = call(*bob_, [&](const NodeApi& api, std::string_view token) {
    return get_server_bans(api, token, server_.id);
  });
  ASSERT_TRUE(bans);
  ASSERT_EQ(bans->size(), 1u);
  EXPECT_EQ((*bans)[0].user_id, dave_->user_id());
  EXPECT_TRUE((*bans)[0].expires_at.has_value());

  // What is written after the ban: the node no longer serves it to Dave, and its ciphertext, had
  // he got it, is beyond the keys his device holds.
  for (const auto& channel : {server_.general, staff_}) {
    SCOPED_TRACE(channel.to_string());
    const std::int64_t secret = send(*ann_, channel, "after the ban");
    EXPECT_FALSE(run(fetch_new_messages(*dave_, channel)));
    auto served = call(*ann_, [&](const NodeApi& api, std::string_view token) {
      return get_messages(api, token, channel, secret - 1);
    });
    ASSERT_TRUE(served);
    ASSERT_EQ(served->size(), 1u);
    auto held = run(dave_->lock_mls());
    ASSERT_TRUE(held);
    auto group = crypto::mls::load_group(dave_->mls(*held), channel.octets());
    ASSERT_TRUE(group);
    EXPECT_FALSE(crypto::mls::process_incoming(dave_->mls(*held), *group, (*served)[0].ciphertext));
  }
  EXPECT_EQ(fetch_texts(*bob_, staff_), std::vector<std::string>{"after the ban"});

  // Lifted, the ban no longer keeps Dave off the server.
  const auto banned_add = call(*ann_, [&](const NodeApi& api, std::string_view token) {
    return post_server_member(api, token, server_.id, "dave");
  });
  EXPECT_FALSE(banned_add);
  ASSERT_TRUE(call(*bob_, [&](const NodeApi& api, std::string_view token) {
    return delete_server_ban(api, token, server_.id, dave_->user_id());
  }));
  const auto after = call(*bob_, [&](const NodeApi& api, std::string_view token) {
    return get_server_bans(api, token, server_.id);
  });
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());
  ASSERT_TRUE(call(*ann_, [&](const NodeApi& api, std::string_view token) {
    return post_server_member(api, token, server_.id, "dave");
  }));
  const auto members = run(list_server_members(*bob_, server_.id));
  ASSERT_TRUE(members);
  std::vector<std::string> names;
  for (const auto& member : *members) names.push_back(member.username);
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"ann", "bob", "carl", "dave"}));
}

}  // namespace
}  // namespace tirna::core::servers_tests
