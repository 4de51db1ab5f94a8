#pragma once
// Shared by the call tests: a runtime, the test node with the test media server behind it, users'
// devices signed in, a conversation they share, and a call network that reaches loopback only and
// looks names up in a table instead of the resolver.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core_test_support.hpp"
#include "loopback_network.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/calls/ice.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testmedia/test_media_server.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::core::testing {

struct CallDevice {
  std::string username;
  std::uint8_t seed = 0;
  std::shared_ptr<Session> session = {};
};

// Every packet the media server forwarded, by sender.
class Forwarded {
 public:
  void add(const common::Uuid& from, common::ByteView packet);
  std::vector<common::Bytes> of(const common::Uuid& from) const;

 private:
  mutable std::mutex mutex_;
  std::map<common::Uuid, std::vector<common::Bytes>> packets_;
};

class CallsTest : public ::testing::Test {
 protected:
  void SetUp() override;

  template <class T>
  T run(platform::async::Task<T> task) {
    return runtime_.block_on(std::move(task));
  }

  // Signs the device in (registering it when new) with key packages to claim.
  void connect(CallDevice& device);
  // A group conversation of `owner` with `members`, each of whom has accepted its welcome.
  common::Uuid conversation(CallDevice& owner, const std::vector<CallDevice*>& members, bool encrypted = true);

  platform::async::Runtime runtime_{4};
  std::shared_ptr<Forwarded> forwarded_ = std::make_shared<Forwarded>();
  std::shared_ptr<testmedia::TestMediaServer> media_;
  std::unique_ptr<testnode::TestNode> node_;
  TempFolder folder_;
};

}  // namespace tirna::core::testing
