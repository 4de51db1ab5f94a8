// Two users in separate profile folders on the test node, through the public session API: sign-in
// with a recovery phrase and with a password, a group between their devices, messages both ways
// delivered by the notification task, a further device whose leaf is checked, sessions made again
// from their folders, and a user who catches up after being away.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "session_test_support.hpp"
#include "tirna/core/net/password_identity.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/requests/group_state.hpp"
#include "tirna/core/requests/messages.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/key_package_upload.hpp"
#include "tirna/core/session/notifications.hpp"
#include "tirna/core/session/people.hpp"
#include "tirna/core/session/sending.hpp"
#include "tirna/core/store/kv_view.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "tirna/platform/async/spawn.hpp"

namespace tirna::core::session_tests {
namespace {

using namespace std::chrono_literals;
namespace mls = crypto::mls;

const common::Uuid kEndToEndConversation = *common::Uuid::parse("cccccccc-0000-4000-8000-0000000000e2");
constexpr std::string_view kBobPassword = "a long enough password";

// What the notification tasks of one device fetched, in arrival order.
class Inbox {
 public:
  void add(const std::vector<DecryptedMessage>& messages) {
    std::lock_guard held(mutex_);
    messages_.insert(messages_.end(), messages.begin(), messages.end());
    changed_.notify_all();
  }
  // The texts fetched so far, once at least `count` have arrived or `limit` passed.
  std::vector<std::string> texts(std::size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock held(mutex_);
    changed_.wait_for(held, limit, [&] { return messages_.size() >= count; });
    std::vector<std::string> texts;
    for (const auto& m : messages_) texts.push_back(m.text);
    return texts;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DecryptedMessage> messages_;
};

platform::async::Task<void> fetch_into(std::shared_ptr<Session> session, common::Uuid conversation, Inbox* inbox) {
  auto fetched = co_await fetch_new_messages(*session, conversation);
  if (fetched) inbox->add(*fetched);
}

class EndToEnd : public testing::SessionTest {
 protected:
  struct Device {
    std::string profile;
    std::shared_ptr<Session> session = {};
    Inbox inbox = {};
  };

  // Signs in with the identity saved in the profile, publishes two key packages and listens.
  void connect(Device& device, std::string username, bool secret_entered) {
    Store store = open_store(device.profile);
    StoreKvView kv(store);
    auto identity = run(crypto::identity::load_or_create(kv));
    ASSERT_TRUE(identity) << identity.error().text();
    auto session = sign_in(device.profile, store, std::move(username), std::move(*identity), secret_entered);
    ASSERT_TRUE(session) << session.error().text();
    device.session = *session;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(run(upload_key_packages(*device.session)));
    auto executor = runtime_.executor();
    Inbox* inbox = &device.inbox;
    start_listen_task(executor, device.session, [executor, inbox](const std::shared_ptr<Session>& s, const common::Uuid& id) {
      platform::async::spawn(executor, fetch_into(s, id, inbox));
    });
    // Frames posted before the node lists the new socket would reach nobody.
    ASSERT_TRUE(node_.wait_for_sockets(++sockets_opened_, 5s));
  }
  // The typed secret's identity, saved in the profile as the sign-in screen does.
  void save_identity(const Device& device, const crypto::Identity& identity) {
    Store store = open_store(device.profile);
    StoreKvView kv(store);
    ASSERT_TRUE(run(crypto::identity::save(kv, identity)));
  }

  // `owner` adds the devices of `username` whose key packages it can claim (`only`, when given).
  void invite_devices(Session& owner, const std::string& username, std::optional<common::Uuid> only = {}) {
    auto claimed = run(authed_request(owner, [&](const NodeApi& api, std::string_view token) {
      return post_key_packages_claim_all(api, token, username);
    }));
    ASSERT_TRUE(claimed) << claimed.error().text();
    auto held = run(owner.lock_mls());
    ASSERT_TRUE(held);
    auto& client = owner.mls(*held);
    std::vector<mls::KeyPackage> packages;
    std::vector<common::Uuid> devices;
    for (const auto& package : *claimed) {
      if (only && package.device_id != *only) continue;
      auto decoded = mls::decode_key_package(client, package.key_package);
      ASSERT_TRUE(decoded) << decoded.error().text();
      packages.push_back(std::move(*decoded));
      devices.push_back(package.device_id);
    }
    common::Bytes welcome, tree;
    if (auto existing = mls::load_group(client, kEndToEndConversation.octets())) {
      const std::uint64_t epoch = existing->epoch();
      auto commit = mls::add_members_to_group(client, *existing, std::move(packages));
      ASSERT_TRUE(commit) << commit.error().text();
      welcome = commit->welcome;
      tree = commit->ratchet_tree;
      auto posted = run(authed_request(owner, [&](const NodeApi& api, std::string_view token) {
        return post_commit(api, token, kEndToEndConversation, commit->commit, epoch);
      }));
      ASSERT_TRUE(posted) << posted.error().text();
    } else {
      auto created = mls::create_group_with_members(client, kEndToEndConversation.octets(), std::move(packages));
      ASSERT_TRUE(created) << created.error().text();
      welcome = created->welcome;
      tree = created->ratchet_tree;
    }
    StoreKvView kv(owner.store());
    ASSERT_TRUE(run(mls::save_storage(client, kv)));
    for (const auto& device : devices) {
      ASSERT_TRUE(run(authed_request(owner, [&](const NodeApi& api, std::string_view token) {
        return post_welcome(api, token, kEndToEndConversation, username, device, welcome, tree);
      })));
    }
  }
  // The device joins from its waiting Welcome and lists the conversation.
  void accept_welcome(Session& session) {
    auto waiting = run(authed_request(session, [&](const NodeApi& api, std::string_view token) {
      return get_pending_welcomes(api, token, session.device_id());
    }));
    ASSERT_TRUE(waiting && waiting->size() == 1);
    {
      auto held = run(session.lock_mls());
      ASSERT_TRUE(held);
      auto& client = session.mls(*held);
      auto welcome = mls::decode_welcome((*waiting)[0].welcome);
      ASSERT_TRUE(welcome);
      ASSERT_TRUE(mls::join_group_from_welcome(client, std::move(*welcome), (*waiting)[0].ratchet_tree));
      StoreKvView kv(session.store());
      ASSERT_TRUE(run(mls::save_storage(client, kv)));
    }
    ASSERT_TRUE(run(authed_request(session, [&](const NodeApi& api, std::string_view token) {
      return post_pending_welcome_ack(api, token, (*waiting)[0].id);
    })));
    ASSERT_TRUE(run(session.store().upsert_conversation(kEndToEndConversation.to_string(), "chat")));
  }
  void send(Device& from, std::string_view text) {
    auto id = run(send_message(*from.session, kEndToEndConversation, text));
    ASSERT_TRUE(id) << id.error().text();
  }
  std::vector<std::string> history_of(Device& device) {
    auto history = run(load_history(*device.session, kEndToEndConversation));
    std::vector<std::string> texts;
    for (const auto& m : *history) texts.push_back(m.text);
    return texts;
  }

  // The sockets the node has opened so far, closed ones included: each connect adds one.
  std::size_t sockets_opened_ = 0;
  Device ann_{"ann"};
  Device bob_{"bob"};
  Device laptop_{"bob-laptop"};
};

TEST_F(EndToEnd, TwoUsersTalkAddADeviceComeBackAndCatchUp) {
  // Ann types her recovery phrase; Bob his password, through the node's OPRF.
  const auto phrase = crypto::identity::to_mnemonic(testing::identity_of(0x31));
  ASSERT_TRUE(phrase);
  auto ann_identity = crypto::identity::from_mnemonic(*phrase);
  ASSERT_TRUE(ann_identity);
  save_identity(ann_, *ann_identity);
  auto bob_identity = run(password_identity(NodeApi(node_.address()), "bob", kBobPassword));
  ASSERT_TRUE(bob_identity) << bob_identity.error().text();
  save_identity(bob_, *bob_identity);
  connect(ann_, "ann", true);
  connect(bob_, "bob", true);

  const std::vector<std::string> members = {"bob"};
  ASSERT_TRUE(run(authed_request(*ann_.session, [&](const NodeApi& api, std::string_view token) {
    return post_conversation(api, token, kEndToEndConversation, members, true);
  })));
  invite_devices(*ann_.session, "bob");
  ASSERT_TRUE(run(ann_.session->store().upsert_conversation(kEndToEndConversation.to_string(), "bob")));
  accept_welcome(*bob_.session);

  // Both ways, each delivered by the other side's notification task within a second.
  send(ann_, "hello bob");
  EXPECT_EQ(bob_.inbox.texts(1, 1s), std::vector<std::string>{"hello bob"});
  send(bob_, "hello ann");
  EXPECT_EQ(ann_.inbox.texts(1, 1s), std::vector<std::string>{"hello ann"});

  // Bob's laptop: Ann adds it, Bob's first device checks the new leaf against Bob's devices.
  auto laptop_identity = run(password_identity(NodeApi(node_.address()), "bob", kBobPassword));
  ASSERT_TRUE(laptop_identity);
  save_identity(laptop_, *laptop_identity);
  connect(laptop_, "bob", true);
  invite_devices(*ann_.session, "bob", laptop_.session->device_id());
  accept_welcome(*laptop_.session);
  send(laptop_, "from the laptop");
  EXPECT_EQ(ann_.inbox.texts(2), (std::vector<std::string>{"hello ann", "from the laptop"}));
  EXPECT_EQ(bob_.inbox.texts(2), (std::vector<std::string>{"hello bob", "from the laptop"}));
  EXPECT_EQ(take_queued_items(*bob_.session), (std::vector<NewDeviceNotice>{{"bob", kEndToEndConversation}}));
  EXPECT_GE(testing::count_requests(node_, "/v1/users/bob/devices"), 1u);

  // Every session goes and is made again from its folder: history and group state are back.
  ann_.session.reset();
  bob_.session.reset();
  laptop_.session.reset();
  connect(ann_, "ann", false);
  connect(bob_, "bob", false);
  EXPECT_EQ(history_of(ann_), (std::vector<std::string>{"hello bob", "hello ann", "from the laptop"}));
  EXPECT_EQ(history_of(bob_), (std::vector<std::string>{"hello bob", "hello ann", "from the laptop"}));
  send(ann_, "still here");
  EXPECT_EQ(bob_.inbox.texts(3), (std::vector<std::string>{"hello bob", "from the laptop", "still here"}));

  // Bob is away while Ann writes twenty messages; signing in again brings them all.
  run(bob_.session->end());
  bob_.session.reset();
  std::vector<std::string> written;
  for (int i = 1; i <= 20; ++i) {
    written.push_back("away " + std::to_string(i));
    send(ann_, written.back());
  }
  connect(bob_, "bob", false);
  auto arrived = bob_.inbox.texts(23, 10s);
  ASSERT_EQ(arrived.size(), 23u);
  EXPECT_EQ(std::vector<std::string>(arrived.begin() + 3, arrived.end()), written);
  const auto history = history_of(bob_);
  EXPECT_EQ(std::vector<std::string>(history.end() - 20, history.end()), written);
}

}  // namespace
}  // namespace tirna::core::session_tests
