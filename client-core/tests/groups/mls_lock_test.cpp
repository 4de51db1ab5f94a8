// A fetch that waits on the node for a device check holds no lock that other work needs: while
// the node holds back the device list a commit's check asks for, the same device sends in another
// conversation and reads the call key of the fetching one; once the answer comes, the fetch
// merges the commit and reads what the new device wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "groups_test_support.hpp"
#include "tirna/core/groups/accept_welcomes.hpp"
#include "tirna/core/groups/membership.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/requests/conversations.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/call_media_key.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/sending.hpp"

namespace tirna::core::groups_tests {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;
using testing::Device;

class MlsLock : public testing::GroupsTest {
 protected:
  common::Uuid started(Device& from, std::string_view peer, Device& joiner) {
    auto made = run(start_conversation(*from.session, std::string(peer), true));
    EXPECT_TRUE(made) << made.error().text();
    EXPECT_TRUE(run(accept_pending_welcomes(*joiner.session)));
    return made ? made->conversation_id : common::Uuid{};
  }
  // The conversation's owner adds a user, and the added device joins.
  void add(Device& owner, const common::Uuid& conversation, Device& added) {
    {
      auto held = run(owner.session->lock_mls());
      ASSERT_TRUE(held);
      auto devices = run(add_user_devices(*owner.session, *held, conversation, added.username));
      ASSERT_TRUE(devices) << devices.error().text();
    }
    ASSERT_TRUE(run(authed_request(*owner.session, [&](const NodeApi& api, std::string_view token) {
      return post_conversation_member(api, token, conversation, added.username);
    })));
    ASSERT_TRUE(run(accept_pending_welcomes(*added.session)));
  }

  Device ann_{"ann", "ann", 0x11};
  Device bob_{"bob", "bob", 0x22};
  Device carol_{"carol", "carol", 0x33};
  Device dave_{"dave", "dave", 0x44};
};

TEST_F(MlsLock, WorkGoesOnWhileAFetchWaitsForADeviceList) {
  connect(ann_);
  connect(bob_);
  connect(carol_);
  connect(dave_);
  const common::Uuid with_bob = started(bob_, "ann", ann_);
  const common::Uuid with_carol = started(ann_, "carol", carol_);
  add(bob_, with_bob, dave_);
  send(dave_, with_bob, "dave is here");

  const std::string devices = "/v1/users/dave/devices";
  const std::size_t asked_before = testing::count_requests(node_, devices, "GET");
  node_.add_fault(devices, testnode::Fault::held());
  auto fetching = std::async(std::launch::async, [&] { return run(fetch_new_messages(*ann_.session, with_bob)); });
  ASSERT_TRUE(node_.wait_for_held(1, 30s));

  auto sending = std::async(std::launch::async, [&] {
    return run(send_message(*ann_.session, with_carol, "not held up"));
  });
  auto keying = std::async(std::launch::async, [&] { return run(call_media_key(*ann_.session, with_bob)); });
  const bool sent_meanwhile = sending.wait_for(30s) == std::future_status::ready;
  const bool keyed_meanwhile = keying.wait_for(30s) == std::future_status::ready;
  const bool fetch_still_waits = fetching.wait_for(0s) == std::future_status::timeout;
  node_.release_held();

  EXPECT_TRUE(sent_meanwhile);
  EXPECT_TRUE(keyed_meanwhile);
  EXPECT_TRUE(fetch_still_waits);
  auto sent = sending.get();
  EXPECT_TRUE(sent) << sent.error().text();
  auto key = keying.get();
  EXPECT_TRUE(key) << key.error().text();
  auto fetched = fetching.get();
  ASSERT_TRUE(fetched) << fetched.error().text();
  ASSERT_EQ(fetched->size(), 1u);
  EXPECT_EQ(fetched->front().text, "dave is here");
  EXPECT_EQ(testing::count_requests(node_, devices, "GET"), asked_before + 1);
  EXPECT_EQ(fetch_texts(carol_, with_carol), Texts{"not held up"});

  // The commit was merged once: Ann's group now reaches Dave, and nothing is fetched twice.
  send(ann_, with_bob, "welcome, dave");
  EXPECT_EQ(fetch_texts(dave_, with_bob), Texts{"welcome, dave"});
  EXPECT_EQ(fetch_texts(ann_, with_bob), Texts{});
}

}  // namespace
}  // namespace tirna::core::groups_tests
