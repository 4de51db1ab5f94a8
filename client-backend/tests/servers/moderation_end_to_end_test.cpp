// A server's life with its moderation, end to end: a server made, a role given, a member kicked
// and another banned, a channel message pinned, reported, and deleted by a moderator.

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "servers_fixture.hpp"

namespace tirna::backend::testing::servers_tests {
namespace {

using C = BackendCommand;
using E = BackendEvent;

// Seeds of the identities of the client-core users of this program, one each.
std::uint8_t next_seed() {
  static std::atomic<int> seed{100};
  return static_cast<std::uint8_t>(++seed);
}

TEST_F(ServersTest, AServerIsModeratedEndToEnd) {
  auto owner = user("kim");
  auto reporter = user("lea");
  auto kicked = user("max");
  auto banned = user("ned");
  CoreUser author(*node_, folder_.path(), "ola" + std::to_string(next_seed()), next_seed());
  const auto server = create_server(*owner);
  for (const auto* member : {reporter.get(), kicked.get(), banned.get()}) add(*owner, server.server_id, *member);
  owner->send(C::AddServerMember{author.name, server.server_id});
  owner->window.next_as<E::Notice>();
  owner->window.next_as<E::ServerMembers>();
  give_role(*owner, server.server_id, *reporter, "regulars", 0, 1);

  owner->send(C::KickServerMember{server.server_id, kicked->id});
  owner->window.next_as<E::Notice>();
  owner->window.next_as<E::ServerMembers>();
  owner->send(C::BanServerMember{std::nullopt, server.server_id, banned->id});
  owner->window.next_as<E::Notice>();
  auto members = owner->window.next_as<E::ServerMembers>().members;
  EXPECT_EQ(members.size(), 3u) << "the owner, the reporter and the author";
  EXPECT_EQ(owner->window.next_as<E::ServerModeration>().bans->at(0).user_id, banned->id);

  author.accept_welcomes();
  const std::int64_t message = author.send(server.channel_id, "buy cheap watches");
  // From here on the members' backends also fetch the channel and show its messages, in their own
  // time: each answer is waited for past those events.

  owner->send(C::PinMessage{server.channel_id, message});
  EXPECT_EQ(owner->window.wait_for<E::PinnedMessage>().message_id, message);
  reporter->send(C::LoadPinnedMessage{server.channel_id});
  EXPECT_EQ(reporter->window.wait_for<E::PinnedMessage>().message_id, message);

  reporter->send(C::SendReport{"buy cheap watches", server.channel_id, message});
  reporter->window.wait_for<E::ReportSent>();
  const auto filed = node_->last_request("/v1/reports");
  ASSERT_TRUE(filed);
  EXPECT_TRUE(nlohmann::json::parse(filed->body).at("reason").is_null());

  // A member without the messages right sees no reports.
  reporter->send(C::LoadReports{server.server_id});
  reporter->window.wait_for<E::Error>();
  owner->send(C::LoadReports{server.server_id});
  auto reports = owner->window.wait_for<E::Reports>().reports;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message_id, message);
  EXPECT_EQ(reports[0].author_id, author.id);

  // A refused deletion keeps the report open and still shows the list.
  const std::string message_path =
      "/v1/servers/" + server.server_id.to_string() + "/channels/" + server.channel_id.to_string() + "/messages/" +
      std::to_string(message);
  node_->add_fault(message_path, testnode::Fault::refuse(500, "{}"));
  const C::ResolveReport resolve{.delete_message = true,
                                 .conversation_id = server.channel_id,
                                 .message_id = message,
                                 .resolution = "deleted",
                                 .server_id = server.server_id,
                                 .report_id = reports[0].id};
  owner->send(resolve);
  owner->window.wait_for<E::Error>();
  EXPECT_EQ(owner->window.wait_for<E::Reports>().reports.size(), 1u);

  owner->send(resolve);
  auto deleted = owner->window.wait_for<E::ModeratedDeletes>();
  EXPECT_EQ(deleted.conversation_id, server.channel_id);
  EXPECT_EQ(deleted.message_ids, std::vector<std::int64_t>{message});
  EXPECT_TRUE(owner->window.wait_for<E::Reports>().reports.empty());
  reporter->send(C::LoadModeratedDeletes{server.channel_id});
  EXPECT_EQ(reporter->window.wait_for<E::ModeratedDeletes>().message_ids, std::vector<std::int64_t>{message});

  owner->send(C::UnpinMessage{server.channel_id});
  EXPECT_FALSE(owner->window.wait_for<E::PinnedMessage>().message_id);
  owner->send(C::UnpinMessage{server.channel_id});
  EXPECT_FALSE(owner->window.wait_for<E::PinnedMessage>().message_id) << "nothing pinned is still an answer";
}

}  // namespace
}  // namespace tirna::backend::testing::servers_tests
