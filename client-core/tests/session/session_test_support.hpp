#pragma once
// Shared by the session tests: a runtime, a test node, profile folders with real stores, sessions
// made directly (for tests that answer with canned replies) or by signing in, and a peer device
// whose MLS state lives in memory.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_test_support.hpp"
#include "raw_database.hpp"
#include "request_count.hpp"
#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/finish_connect.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/store/store.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/crypto/kv_store.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::core::testing {

// The conversation and the users the session tests talk about.
inline const common::Uuid kSessionConversation = *common::Uuid::parse("cccccccc-0000-4000-8000-0000000000c1");
inline const common::Uuid kBob = *common::Uuid::parse("bbbbbbbb-0000-4000-8000-00000000000b");
inline const common::Uuid kCarol = *common::Uuid::parse("dddddddd-0000-4000-8000-00000000000d");

// A device of another user whose MLS state lives in memory: it joins groups and writes messages
// that a test hands to the session through canned replies.
struct PeerDevice {
  std::string address;  // its credential identity, "name@host"
  MemoryKv kv;
  crypto::mls::MlsClient mls;
};

// What a session made directly is made of; the rest comes from the fixture.
struct SessionParts {
  std::string username = "ann";
  common::Uuid user_id = *common::Uuid::parse("aaaaaaaa-0000-4000-8000-00000000000a");
  crypto::Identity identity = identity_of(0x41);
  std::string token = "t0";
  common::Uuid device_id = *common::Uuid::parse("aaaaaaaa-0000-4000-8000-0000000000d1");
  std::string node_address = {};  // empty: the test node's
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs `task` on the runtime and waits for its result.
  template <class T>
  T run(platform::async::Task<T> task) {
    return runtime_.block_on(std::move(task));
  }

  // The store of a profile folder under the fixture's folder; fails the test when it does not open.
  Store open_store(std::string_view profile);
  std::filesystem::path profile_path(std::string_view profile) const { return folder_.path() / profile; }

  // A session of the node's address built without asking the node, with the store of `profile`
  // and the MLS state saved there (or a new one).
  std::shared_ptr<Session> make_session(std::string_view profile, SessionParts parts = {});

  // finish_connect on the test node with the store of `profile` (opened anew).
  common::Result<std::shared_ptr<Session>> sign_in(std::string_view profile, std::string username,
                                                   crypto::Identity identity, bool secret_entered = true);
  common::Result<std::shared_ptr<Session>> sign_in(std::string_view profile, Store store, std::string username,
                                                   crypto::Identity identity, bool secret_entered = true);

  // A device of `username` on the node's name whose MLS state is in memory.
  std::unique_ptr<PeerDevice> make_peer(std::string_view username);

  // A group with the conversation's id made by `session`'s device with `peer` in it, and the
  // conversation's row in the session's store.
  void make_group(Session& session, PeerDevice& peer, const common::Uuid& conversation_id);

  platform::async::Runtime runtime_{4};
  testnode::TestNode node_;
  TempFolder folder_;
};


}  // namespace tirna::core::testing
