#pragma once
// Shared by the group tests: a runtime, the test node, profile folders with real stores, and
// users' devices signed in through the public session API.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_test_support.hpp"
#include "request_count.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::core::testing {

// One device of a user: its own profile folder, and its session while it is signed in.
struct Device {
  std::string profile;
  std::string username;
  std::uint8_t seed = 0;
  std::shared_ptr<Session> session = {};
};

class GroupsTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs `task` on the runtime and waits for its result.
  template <class T>
  T run(platform::async::Task<T> task) {
    return runtime_.block_on(std::move(task));
  }

  // Signs the device in (registering the account and the device when new) and publishes
  // `key_packages` key packages.
  void connect(Device& device, int key_packages = 2);
  // Ends the device's session and signs in again from its profile folder.
  void restart(Device& device);

  // The device's new messages in `conversation`, as texts; fails the test when the fetch fails.
  std::vector<std::string> fetch_texts(Device& device, const common::Uuid& conversation);
  void send(Device& device, const common::Uuid& conversation, std::string_view text);
  // The device's local conversation rows as (id, title).
  std::vector<std::pair<std::string, std::string>> rows_of(Device& device);

  platform::async::Runtime runtime_{4};
  testnode::TestNode node_;
  TempFolder folder_;
};


}  // namespace tirna::core::testing
