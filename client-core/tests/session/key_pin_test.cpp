// A node that swaps a user's identity key: the device it certifies with its own key joins a
// conversation by external commit, and the members who knew the real key never merge it.

#include <gtest/gtest.h>

#include "session_test_support.hpp"
#include "tirna/core/groups/start_conversation.hpp"
#include "tirna/core/requests/group_state.hpp"
#include "tirna/core/requests/messages.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/fetching.hpp"
#include "tirna/core/session/key_package_upload.hpp"
#include "tirna/core/session/pinned_keys.hpp"
#include "tirna/crypto/mls/groups.hpp"

namespace tirna::core::session_tests {
namespace {

namespace mls = crypto::mls;

class KeyPin : public testing::SessionTest {};

TEST_F(KeyPin, AnExternalCommitOfADeviceCertifiedByASwappedKeyIsNotMerged) {
  auto ann = sign_in("ann", "ann", testing::identity_of(0x51));
  auto bob = sign_in("bob", "bob", testing::identity_of(0x52));
  ASSERT_TRUE(ann && bob);
  ASSERT_TRUE(run(upload_key_packages(**bob)));
  // Starting checks Bob's device, which pins his key.
  auto started = run(start_conversation(**ann, "bob", true));
  ASSERT_TRUE(started) << started.error().text();
  const common::Uuid conversation = started->conversation_id;

  const crypto::Identity swapped = testing::identity_of(0x53);
  node_.replace_identity_key("bob", swapped.public_key());
  auto node_device = sign_in("node-device", "bob", swapped);
  ASSERT_TRUE(node_device) << node_device.error().text();
  Session& device = **node_device;
  auto published = run(authed_request(device, [&](const NodeApi& api, std::string_view token) {
    return get_group_info(api, token, conversation);
  }));
  ASSERT_TRUE(published && *published);
  {
    auto held = run(device.lock_mls());
    ASSERT_TRUE(held);
    auto joined = mls::external_join(device.mls(*held), (*published)->group_info);
    ASSERT_TRUE(joined) << joined.error().text();
    ASSERT_TRUE(run(authed_request(device, [&](const NodeApi& api, std::string_view token) {
      return post_commit(api, token, conversation, joined->commit, (*published)->epoch);
    })));
  }

  // The commit waits, fetch after fetch, and Ann is told once.
  for (int fetch = 0; fetch < 2; ++fetch) {
    auto fetched = run(fetch_new_messages(**ann, conversation));
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_TRUE(fetched->empty());
  }
  auto last_seen = run((*ann)->store().last_seen_message_id(conversation.to_string()));
  ASSERT_TRUE(last_seen);
  EXPECT_LT(*last_seen, 1);
  const std::vector<NewDeviceNotice> told{{"bob", conversation}};
  EXPECT_EQ(take_key_refusals(**ann), told);
  EXPECT_TRUE(take_key_refusals(**ann).empty());
}

}  // namespace
}  // namespace tirna::core::session_tests
