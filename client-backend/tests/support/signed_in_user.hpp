#pragma once
// A user signed in to a test node through its own backend: a fresh account, or another device of
// an existing account signed in with its recovery phrase. Returned once the sign-in has run to
// its end (the key packages are published), with the events of the sign-in already taken.

#include <filesystem>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend_test_support.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing {

struct SignedInUser {
  std::unique_ptr<RecordingWindow> window;
  std::string name;
  common::Uuid user_id;
  std::string phrase;
  std::filesystem::path profile;

  RecordingWindow& operator*() const { return *window; }
  RecordingWindow* operator->() const { return window.get(); }
};

SignedInUser register_user(const testnode::TestNode& node, const std::filesystem::path& profile, std::string name,
                           BackendOptions options = {});
// Another device of `user`'s account, in its own profile.
SignedInUser sign_in_again(const testnode::TestNode& node, const SignedInUser& user,
                           const std::filesystem::path& profile);

// The users of one test on one node, each with a name of its own, and the conversations they
// start.
class NodeUsers {
 public:
  // Every new user's backend is started with `options`.
  NodeUsers(const testnode::TestNode& node, std::filesystem::path folder, BackendOptions options = {})
      : node_(node), folder_(std::move(folder)), options_(std::move(options)) {}

  // A fresh account named `base` with a number no other user of this node has.
  SignedInUser user(std::string_view base);
  // Another device of the account.
  SignedInUser device_of(const SignedInUser& user);
  // Starts a conversation of `owner` with the comma-separated `names`; returns the id that the
  // new list holds and none of the owner's lists before did.
  common::Uuid started(SignedInUser& owner, const std::string& names);
  // A conversation of `owner` with `others`, each of whom has taken the invitation and published a
  // new key package for the next one.
  common::Uuid conversation(SignedInUser& owner, const std::vector<SignedInUser*>& others);

 private:
  const testnode::TestNode& node_;
  std::filesystem::path folder_;
  BackendOptions options_;
  std::map<std::string, std::set<common::Uuid>> known_;
  int count_ = 0;
};

// A session of client-core on the profile folder of `user` (whose backend has ended), signed in
// with its stored key, for tests that drive the loop's own parts.
std::shared_ptr<core::Session> core_session_of(platform::async::Runtime& runtime, const testnode::TestNode& node,
                                               const std::filesystem::path& profile, const std::string& name);

// Publishes a new key package of the user's device (one is used up by every group it joins).
void refresh_keys(SignedInUser& user);

// Sends marker_command and takes the events up to its answer, which shows that the commands
// before it have run to their end; returns the events taken before the answer.
std::vector<BackendEvent> settle(RecordingWindow& window);

}  // namespace tirna::backend::testing
