#pragma once
// Shared by the server tests: a runtime, a test node, users signed in with their own profile
// folders (real stores, key packages published), sessions made without the node for canned
// replies, a server with channels whose MLS groups the owner's device makes, and readings of
// what the node was asked.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_test_support.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::core::testing {

class ServersTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs `task` on the runtime and waits for its result.
  template <class T>
  T run(platform::async::Task<T> task) {
    return runtime_.block_on(std::move(task));
  }

  // One request function through the authenticated call of `session`.
  template <class Request>
  auto call(Session& session, Request request) {
    return run(authed_request(session, std::move(request)));
  }

  // finish_connect on the test node for a new account with its own profile folder; the device
  // publishes `key_packages` key packages.
  std::shared_ptr<Session> sign_in(std::string username, std::uint8_t seed, int key_packages = 2);
  // A session of the node's address made without asking the node, for tests whose replies are
  // canned; its token is not one the node issued.
  std::shared_ptr<Session> unsigned_session(std::string_view profile);

  // A server of `owner` with a public first channel; its id and the channel's.
  struct NewServer {
    common::Uuid id;
    common::Uuid general;
  };
  NewServer make_server(Session& owner, std::string_view name = "guild");
  // A private channel of the server, created by `creator`.
  common::Uuid make_private_channel(Session& creator, const common::Uuid& server, std::string_view name);
  // `user` joins the server (and, when given, these channels) on the node; `by` holds the rights.
  void add_to_server(Session& by, const common::Uuid& server, const Session& user,
                     const std::vector<common::Uuid>& channels);
  // A role of the server with these rights and rank, given to `members`.
  common::Uuid give_role(Session& owner, const common::Uuid& server, std::string_view name, std::int32_t permissions,
                         std::int32_t rank, const std::vector<const Session*>& members);
  // The channel's MLS group, made by `creator`'s device with one device of each of `members`,
  // who join it from their Welcome.
  void make_group(Session& creator, const common::Uuid& channel, const std::vector<Session*>& members);

  // How many leaves of `username` the conversation's group holds on `holder`'s device; -1 when
  // the device holds no such group.
  int leaves_of(Session& holder, const common::Uuid& conversation, std::string_view username);
  // The conversation's new messages on `session`'s device, as texts.
  std::vector<std::string> fetch_texts(Session& session, const common::Uuid& conversation);

  // Requests received with `method` whose target, without its query, is `path`.
  std::size_t count(std::string_view method, std::string_view path) const;
  // Every request target received after the first `from` requests, in order ("METHOD target").
  std::vector<std::string> requests_since(std::size_t from) const;
  std::size_t request_count() const { return node_.requests().size(); }

  platform::async::Runtime runtime_{4};
  testnode::TestNode node_;
  TempFolder folder_;
};

}  // namespace tirna::core::testing
