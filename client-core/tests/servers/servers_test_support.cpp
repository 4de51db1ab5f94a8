/*
 * Builds real accounts, servers, roles and MLS groups on the test node, so that tests can run
 * client operations against them and then inspect the outcome. Setup goes through the plain
 * request functions with a session's token, not through the client operations under test.
 * Membership on the node and membership in an MLS group are separate: add_to_server changes the
 * first, make_group the second, and a test that needs both calls both. The remaining helpers read
 * results from two places, a device's own group state and the node's request log.
 */
#include "servers_test_support.hpp"

#include <stdlib.h>

#include <array>
#include <stdexcept>

#include "tirna/common/link.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/requests/channels.hpp"
#include "tirna/core/requests/group_state.hpp"
#include "tirna/core/requests/server_roles.hpp"
#include "tirna/core/requests/servers.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/session/key_package_upload.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/crypto/mls/key_packages.hpp"
#include "tirna/crypto/mls/messages.hpp"

namespace tirna::core::testing {
namespace {

namespace mls = crypto::mls;

}  // namespace

// Tests compare refusal texts, so the language is fixed first. Fixtures that override SetUp call
// this one before anything else.
void ServersTest::SetUp() { ASSERT_TRUE(i18n::set_language("en")); }

std::shared_ptr<Session> ServersTest::sign_in(std::string username, std::uint8_t seed, int key_packages) {
  // The folder is worked out before username is moved into finish_connect, and each user gets one
  // of their own, so stores are never shared.
  const std::filesystem::path folder = folder_.path() / username;
  std::filesystem::create_directories(folder);
  Store store = must(run(Store::open(folder / kStoreFileName)), "the store did not open");
  auto session = must(run(finish_connect({.node_address = node_.address(),
                                          .profile_folder = folder,
                                          .username = std::move(username),
                                          .identity = identity_of(seed),
                                          .store = std::move(store),
                                          .invite = std::nullopt,
                                          .secret_entered = true})),
                      "sign-in failed");
  // Each round is one upload. With 0 the device publishes nothing, and make_group cannot add it to
  // a group.
  for (int i = 0; i < key_packages; ++i) must(run(upload_key_packages(*session)), "no key package");
  return session;
}

std::shared_ptr<Session> ServersTest::unsigned_session(std::string_view profile) {
  const std::filesystem::path folder = folder_.path() / profile;
  std::filesystem::create_directories(folder);
  Store store = must(run(Store::open(folder / kStoreFileName)), "the store did not open");
  // A view over the local store. It has to finish its work before the store is moved into the
  // session below.
  StoreKvView kv(store);
  const std::string address = common::user_address_text(profile, "testnode");
  auto client = must(run(mls::load_or_create(kv, common::as_bytes(address))), "no MLS state");
  // The ids are random and the token is made up, so the node knows none of them; such a session is
  // useful only where replies are canned.
  return std::make_shared<Session>(Session::SignedIn{.api = NodeApi(node_.address()),
                                                     .identity = identity_of(0x51),
                                                     .user_id = common::Uuid::random_v4(),
                                                     .username = std::string(profile),
                                                     .token = "canned",
                                                     .device_id = common::Uuid::random_v4(),
                                                     .server_name = "testnode",
                                                     .files_dir = folder / "files",
                                                     .store = std::move(store),
                                                     .mls = std::move(client)});
}

ServersTest::NewServer ServersTest::make_server(Session& owner, std::string_view name) {
  // Both ids are chosen here and sent to the node, so the caller has them without reading the
  // reply.
  NewServer made{common::Uuid::random_v4(), common::Uuid::random_v4()};
  must(call(owner,
            [&](const NodeApi& api, std::string_view token) {
              return post_server(api, token, made.id, name, made.general, std::string_view("general"));
            }),
       "no server");
  return made;
}

// Creates the channel on the node only. No device holds an MLS group for it until make_group runs.
common::Uuid ServersTest::make_private_channel(Session& creator, const common::Uuid& server, std::string_view name) {
  const common::Uuid channel = common::Uuid::random_v4();
  must(call(creator,
            [&](const NodeApi& api, std::string_view token) {
              return post_channel(api, token, server, channel, true, name, true);
            }),
       "no channel");
  return channel;
}

// The server membership comes first, then each channel's. An empty channel list leaves the user on
// the server alone.
void ServersTest::add_to_server(Session& by, const common::Uuid& server, const Session& user,
                                const std::vector<common::Uuid>& channels) {
  must(call(by,
            [&](const NodeApi& api, std::string_view token) {
              return post_server_member(api, token, server, user.username());
            }),
       "not added to the server");
  for (const auto& channel : channels) {
    must(call(by,
              [&](const NodeApi& api, std::string_view token) {
                return post_channel_member(api, token, server, channel, user.username());
              }),
         "not added to the channel");
  }
}

// Creates the role, then assigns it with one PATCH per member. An empty member list leaves a role
// that nobody holds, which tests use as something to assign or delete.
common::Uuid ServersTest::give_role(Session& owner, const common::Uuid& server, std::string_view name,
                                    std::int32_t permissions, std::int32_t rank,
                                    const std::vector<const Session*>& members) {
  const common::Uuid role = must(call(owner,
                                      [&](const NodeApi& api, std::string_view token) {
                                        return post_server_role(api, token, server, name, permissions, rank);
                                      }),
                                 "no role");
  for (const Session* member : members) {
    must(call(owner,
              [&](const NodeApi& api, std::string_view token) {
                return patch_server_member_role(api, token, server, member->user_id(), role);
              }),
         "the role was not given");
  }
  return role;
}

// Works in two phases. The creator claims packages, builds the group, saves it and posts the
// Welcomes; then each member fetches, joins, saves and acknowledges. With Ann as creator and four
// members, this gives five leaves and one Welcome posted four times. The members need published
// key packages beforehand.
void ServersTest::make_group(Session& creator, const common::Uuid& channel, const std::vector<Session*>& members) {
  std::vector<mls::KeyPackage> packages;
  std::vector<std::pair<Session*, common::Uuid>> devices;
  {
    auto held = must(run(creator.lock_mls()), "no MLS mutex");
    for (Session* member : members) {
      auto claimed = must(call(creator,
                               [&](const NodeApi& api, std::string_view token) {
                                 return post_key_packages_claim_all(api, token, member->username());
                               }),
                          "no key packages");
      for (const auto& package : claimed) {
        // The claim can return packages for several devices of a user. Only the device behind this
        // session can join here, so the others are skipped and each member gets one leaf.
        if (package.device_id != member->device_id()) continue;
        packages.push_back(must(mls::decode_key_package(creator.mls(held), package.key_package), "bad package"));
        // Kept in step with packages, which is moved into the group below; this list still says
        // who needs the Welcome.
        devices.emplace_back(member, package.device_id);
      }
    }
    auto created =
        must(mls::create_group_with_members(creator.mls(held), channel.octets(), std::move(packages)), "no group");
    StoreKvView kv(creator.store());
    // Saved before any Welcome goes out. Otherwise a failed save would leave members invited to a
    // group the creator's store does not have.
    must(run(mls::save_storage(creator.mls(held), kv)), "the MLS state was not saved");
    for (const auto& [member, device] : devices) {
      must(call(creator,
                [&](const NodeApi& api, std::string_view token) {
                  return post_welcome(api, token, channel, member->username(), device, created.welcome,
                                      created.ratchet_tree);
                }),
           "no welcome");
    }
  }
  must(run(creator.store().upsert_conversation(channel.to_string(), "channel")), "no conversation row");
  for (Session* member : members) {
    auto waiting = must(call(*member,
                             [&](const NodeApi& api, std::string_view token) {
                               return get_pending_welcomes(api, token, member->device_id());
                             }),
                        "no pending welcomes");
    for (const auto& pending : waiting) {
      // A member may have Welcomes waiting for other channels; those stay unacknowledged.
      if (pending.conversation_id != channel) continue;
      {
        auto held = must(run(member->lock_mls()), "no MLS mutex");
        auto welcome = must(mls::decode_welcome(pending.welcome), "bad welcome");
        must(mls::join_group_from_welcome(member->mls(held), std::move(welcome), pending.ratchet_tree), "no join");
        StoreKvView kv(member->store());
        must(run(mls::save_storage(member->mls(held), kv)), "the MLS state was not saved");
      }
      // Acknowledged only after the joined state is saved, so a failed save does not leave the
      // node told of a join that was lost.
      must(call(*member,
                [&](const NodeApi& api, std::string_view token) {
                  return post_pending_welcome_ack(api, token, pending.id);
                }),
           "no ack");
      must(run(member->store().upsert_conversation(channel.to_string(), "channel")), "no conversation row");
    }
  }
}

// Reads the holder's own copy of the group, not the node. 0 means the group is there without this
// user, -1 that there is no group, and a user with two devices in it counts as 2.
int ServersTest::leaves_of(Session& holder, const common::Uuid& conversation, std::string_view username) {
  auto held = must(run(holder.lock_mls()), "no MLS mutex");
  auto group = mls::load_group(holder.mls(held), conversation.octets());
  if (!group) return -1;
  return static_cast<int>(mls::member_leaf_indices(*group, username, "testnode").size());
}

std::vector<std::string> ServersTest::fetch_texts(Session& session, const common::Uuid& conversation) {
  // Fetching also applies commits that are waiting, so this call brings a device's group up to
  // date even when it returns no texts.
  auto fetched = must(run(fetch_new_messages(session, conversation)), "the fetch failed");
  std::vector<std::string> texts;
  for (const auto& m : fetched) texts.push_back(m.text);
  return texts;
}

std::size_t ServersTest::count(std::string_view method, std::string_view path) const {
  std::size_t n = 0;
  for (const auto& request : node_.requests()) {
    const std::string_view target = request.target;
    // The query is cut off before comparing: "/members/x?ban=true" counts for "/members/x".
    // Without a '?', find gives npos and substr keeps the whole target. The match is exact, so
    // "/roles/x" does not count for "/roles".
    if (request.method == method && target.substr(0, target.find('?')) == path) ++n;
  }
  return n;
}

// Takes an earlier request_count() as its start. Queries are kept here, unlike in count(), and a
// start at or past the end gives an empty list.
std::vector<std::string> ServersTest::requests_since(std::size_t from) const {
  const auto all = node_.requests();
  std::vector<std::string> seen;
  for (std::size_t i = from; i < all.size(); ++i) seen.push_back(all[i].method + " " + all[i].target);
  return seen;
}

}  // namespace tirna::core::testing
