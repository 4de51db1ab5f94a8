#pragma once
// A user registered on a test node and signed in through a window of its own, for the tests
// whose commands need a session; and the node's requests seen after a point in a test.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "backend_test_support.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing {

class WindowUser {
 public:
  // Registers `name` with a new profile under `folder` and waits until the sign-in is done.
  WindowUser(const testnode::TestNode& node, const std::filesystem::path& folder, std::string name,
               BackendOptions options = {});

  void send(BackendCommand command) const { window.send(std::move(command)); }
  // Waits until every command sent so far has been answered; the events before are skipped.
  void settle();
  // Signs in again from the same profile, which publishes fresh key packages.
  void sign_in_again();

  RecordingWindow window;
  std::string name;
  common::Uuid id;

 private:
  std::string node_address_;
  std::filesystem::path profile_;
};

// A user of the node driven through client-core alone, with no backend: for the steps of another
// member that no built command covers (taking in Welcomes, writing in a channel).
class CoreUser {
 public:
  // Registers `name` (its identity made from `seed`) with a profile under `folder` and publishes
  // key packages.
  CoreUser(const testnode::TestNode& node, const std::filesystem::path& folder, std::string name, std::uint8_t seed);
  ~CoreUser();

  // Joins the groups whose Welcomes wait for this device.
  void accept_welcomes();
  // The node's id of the new message.
  std::int64_t send(const common::Uuid& conversation, std::string_view text);

  std::string name;
  common::Uuid id;

 private:
  platform::async::Runtime runtime_{2};
  std::shared_ptr<core::Session> session_;
};

// The node's requests from position `from` of its log on, and their count now.
std::vector<testnode::SeenRequest> requests_since(const testnode::TestNode& node, std::size_t from);
std::size_t request_count(const testnode::TestNode& node);
// Whether any of `requests` changes something (any method but GET) at a target beginning with `prefix`.
bool any_change(const std::vector<testnode::SeenRequest>& requests, std::string_view prefix);

}  // namespace tirna::backend::testing
