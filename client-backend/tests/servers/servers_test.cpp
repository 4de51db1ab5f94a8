// Creating and opening servers and channels, slow mode and the custom pictures, through
// BackendHandle against the test node.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <nlohmann/json.hpp>

#include "servers_fixture.hpp"
#include "tirna/backend/media/builtin_emoji.hpp"
#include "tirna/core/servers/standing.hpp"

namespace tirna::backend::testing::servers_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

// The missing name is sent as null, and "general" appears both in the event and in the
// conversation row. The later list shows the creator as owner.
TEST_F(ServersTest, ANewServerWithoutAChannelNameHasAGeneralChannelRow) {
  auto owner = user("olga");
  owner->send(C::CreateServer{"Guild", std::nullopt});
  // What the listener brings for the new channel may come between the command's events.
  auto conversations = owner->window.wait_for<E::Conversations>().conversations;
  // The conversation list is sent before this event. Waiting skips other events, so waiting in the
  // opposite order would pass over the list.
  auto created = owner->window.wait_for<E::ServerCreated>();
  EXPECT_EQ(created.name, "Guild");
  EXPECT_EQ(created.channel_name, "general");
  ASSERT_EQ(conversations.size(), 1u);
  EXPECT_EQ(conversations[0].id, created.channel_id);
  EXPECT_EQ(conversations[0].peer_username, "general");
  auto posted = node_->last_request("/v1/servers");
  ASSERT_TRUE(posted);
  EXPECT_TRUE(nlohmann::json::parse(posted->body).at("first_channel_name").is_null());

  owner->send(C::RefreshServers{});
  auto servers = owner->window.next_as<E::Servers>().servers;
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].id, created.server_id);
  EXPECT_TRUE(servers[0].is_owner);
}

TEST_F(ServersTest, ARefusedServerLeavesNoRowAndSendsNoConversations) {
  auto owner = user("oleg");
  // Limited to POST, so reading the server list from the same path is not affected.
  node_->add_fault("/v1/servers", testnode::Fault::refuse(500, "{}").only("POST"));
  owner->send(C::CreateServer{"Guild", std::string("lobby")});
  owner->window.next_as<E::Error>();
  owner->send(marker_command());
  EXPECT_TRUE(is_marker_answer(owner->window.next())) << "no event after the refusal";
  // The refusal is used up and this creation succeeds. A row left behind by the first attempt
  // would make the count two.
  owner->send(C::CreateServer{"Guild", std::nullopt});
  EXPECT_EQ(owner->window.next_as<E::Conversations>().conversations.size(), 1u) << "the refused one has no row";
}

TEST_F(ServersTest, ChannelsNeedTheChannelsRightAndPrivateOnesSkipTheMemberList) {
  auto owner = user("pia");
  auto member = user("quinn");
  const auto server = create_server(*owner);
  add(*owner, server.server_id, *member);

  // Refused for the missing right before any change is sent: the member has no role on this
  // server.
  const std::size_t before = request_count(*node_);
  member->send(C::CreateChannel{"news", server.server_id, false, true});
  EXPECT_EQ(english(member->window.next_as<E::Error>().text), "not enough rights on this server");
  EXPECT_FALSE(any_change(requests_since(*node_, before), "/v1/servers/"));

  // A new mark, so that the requests of adding the member are not taken for the channel's.
  const std::size_t private_start = request_count(*node_);
  owner->send(C::CreateChannel{"staff", server.server_id, true, false});
  auto conversations = owner->window.next_as<E::Conversations>().conversations;
  auto created = owner->window.next_as<E::ChannelCreated>();
  EXPECT_EQ(created.name, "staff");
  EXPECT_TRUE(created.is_private);
  EXPECT_TRUE(std::ranges::any_of(conversations, [&](const auto& row) { return row.id == created.channel_id; }));
  // A private channel starts without the other members, so their list is never asked for. A public
  // one has to invite them, which the second half of the test shows.
  for (const auto& seen : requests_since(*node_, private_start)) {
    EXPECT_NE(seen.target, "/v1/servers/" + server.server_id.to_string() + "/members") << "a private channel";
  }

  // Being added to the server used up a key package for its first channel. The public channel's
  // group needs another one.
  member->sign_in_again();
  owner->send(C::CreateChannel{"news", server.server_id, false, true});
  owner->window.next_as<E::Conversations>();
  owner->window.next_as<E::ChannelCreated>();
  // The member received the public channel's Welcome.
  auto welcomes = requests_since(*node_, private_start);
  EXPECT_TRUE(std::ranges::any_of(welcomes, [](const auto& seen) { return seen.target.ends_with("/welcome"); }));
}

// A member added after the channels exist joins every channel's group: it reads what the owner
// writes there, and a moderator's removal of another member commits to those groups.
TEST_F(ServersTest, AnAddedMemberJoinsEveryChannelAndMayModerateInIt) {
  auto owner = user("sami");
  auto moderator = user("tara");
  auto newcomer = user("ugo");
  const auto server = create_server(*owner);
  owner->send(C::CreateChannel{"news", server.server_id, false, true});
  const auto news = owner->window.wait_for<E::ChannelCreated>().channel_id;
  // One key package is used up per channel group joined.
  moderator->sign_in_again();
  newcomer->sign_in_again();
  add(*owner, server.server_id, *moderator);
  // The newcomer gets no role, so rank 500 with the kick right is enough to remove it later.
  give_role(*owner, server.server_id, *moderator, "mods", core::permission::kick.bits, 500);
  add(*owner, server.server_id, *newcomer);
  // The window's periodic sync takes the Welcomes in.
  moderator->send(C::PeriodicSync{});

  for (const auto& channel : {server.channel_id, news}) {
    // The channel's id is part of the text, so a message shown under the wrong channel would not
    // match.
    owner->send(C::SendMessage{channel, "hello " + channel.to_string(), std::nullopt, false});
  }
  // The two channels' messages come in either order.
  std::set<common::Uuid> read;
  // Called for each message event, perhaps several times for one channel. The set counts a channel
  // once, and the wait ends when both are in it.
  moderator->window.wait_for<E::Messages>(
      [&](const E::Messages& messages) {
        const std::string text = "hello " + messages.conversation_id.to_string();
        if (std::ranges::any_of(messages.entries, [&](const auto& entry) { return entry.text == text; })) {
          read.insert(messages.conversation_id);
        }
        return read.size() == 2;
      },
      std::chrono::seconds(60));
  EXPECT_EQ(read, (std::set<common::Uuid>{server.channel_id, news}));

  // The moderator's window may still be receiving messages, so the notice is waited for past them.
  moderator->send(C::KickServerMember{server.server_id, newcomer->id});
  EXPECT_EQ(moderator->window.wait_for<E::Notice>().text.id(), "gui-backend-spawn-backend-32");
}

// Opening a server sends five events in a fixed order: channels, categories, emojis, stickers,
// slow modes. Each step is then made to fail in turn, except the last, to show that the rest still
// come.
TEST_F(ServersTest, OpeningAServerReportsEachStepOnItsOwn) {
  auto owner = user("rosa");
  const auto server = create_server(*owner);
  const auto category = node_->add_category(server.server_id, "Talk");
  node_->set_channel_category(server.server_id, server.channel_id, category);
  // A real picture for the emoji and three bytes that are no picture for the sticker. Listing a
  // server's pictures does not decode them, so both are listed alike and differ only when the
  // image is fetched.
  const auto png = builtin_emoji_png("\U0001F44D");
  ASSERT_TRUE(png);
  const auto emoji = node_->add_emoji(server.server_id, "thumbs", common::Bytes(png->begin(), png->end()));
  const auto sticker = node_->add_sticker(server.server_id, "broken", common::Bytes{1, 2, 3});
  owner->send(C::SetSlowMode{server.server_id, server.channel_id, 30});
  EXPECT_EQ(owner->window.next_as<E::SlowModes>().slow_modes.at(server.channel_id), 30u);

  owner->send(C::OpenServer{server.server_id});
  auto channels = owner->window.next_as<E::Channels>();
  ASSERT_EQ(channels.channels.size(), 1u);
  EXPECT_EQ(channels.channels[0].id, server.channel_id);
  auto categories = owner->window.next_as<E::ChannelCategories>();
  ASSERT_EQ(categories.categories.size(), 1u);
  EXPECT_EQ(categories.channel_categories.at(server.channel_id), category);
  EXPECT_EQ(owner->window.next_as<E::ServerEmojis>().emojis.at(0).id, emoji);
  EXPECT_EQ(owner->window.next_as<E::ServerStickers>().stickers.at(0).id, sticker);
  EXPECT_EQ(owner->window.next_as<E::SlowModes>().slow_modes.size(), 1u);

  // Whichever step fails, the later ones still report.
  const std::string base = "/v1/servers/" + server.server_id.to_string();
  // Two steps are refused but one error is read: it stands in the channels' place, while the
  // emojis are left out without a word.
  node_->add_fault(base + "/channels", testnode::Fault::refuse(500, "{}"));
  node_->add_fault(base + "/emojis", testnode::Fault::refuse(500, "{}"));
  owner->send(C::OpenServer{server.server_id});
  owner->window.next_as<E::Error>();
  owner->window.next_as<E::ChannelCategories>();
  owner->window.next_as<E::ServerStickers>();
  owner->window.next_as<E::SlowModes>();

  // The earlier refusals are used up, so channels and emojis are back. Categories and stickers now
  // fail, and neither sends an error.
  node_->add_fault(base + "/categories", testnode::Fault::refuse(500, "{}"));
  node_->add_fault(base + "/stickers", testnode::Fault::refuse(500, "{}"));
  owner->send(C::OpenServer{server.server_id});
  owner->window.next_as<E::Channels>();
  owner->window.next_as<E::ServerEmojis>();
  owner->window.next_as<E::SlowModes>();

  owner->send(C::FetchEmojiImage{emoji});
  auto image = owner->window.next_as<E::EmojiImage>();
  ASSERT_TRUE(image.image);
  EXPECT_GT(image.image->width, 0u);
  // An id the node does not know is answered with an empty image, so the window is not left
  // waiting. Bytes that cannot be decoded, as the sticker's below, bring an error instead.
  owner->send(C::FetchEmojiImage{common::Uuid::random_v4()});
  EXPECT_FALSE(owner->window.next_as<E::EmojiImage>().image);
  owner->send(C::FetchStickerImage{sticker});
  auto undecodable = owner->window.next_as<E::Error>();
  EXPECT_EQ(undecodable.text.id(), "gui-backend-spawn-backend-30");
}

}  // namespace
}  // namespace tirna::backend::testing::servers_tests
