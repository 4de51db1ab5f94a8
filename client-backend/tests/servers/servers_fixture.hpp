#pragma once
// The fixture of the server tests: one test node for the program, users registered on it, and a
// server of theirs made through the commands.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backend_test_support.hpp"
#include "shared_node_test.hpp"
#include "window_user.hpp"
#include "tirna/testnode/test_node.hpp"

namespace tirna::backend::testing {

class ServersTest : public SharedNodeTest {
 protected:

  // A new user, named after `name` and a number unique in the program.
  std::unique_ptr<WindowUser> user(std::string_view name);

  // A server of `owner`'s, its id and first channel.
  BackendEvent::ServerCreated create_server(WindowUser& owner, std::string name = "Guild");

  // `member` added to the owner's server: the notice, then the new member list.
  void add(WindowUser& owner, const common::Uuid& server, const WindowUser& member);

  // A role made by the owner and given to `member`; its id.
  common::Uuid give_role(WindowUser& owner, const common::Uuid& server, const WindowUser& member,
                         std::string role_name, std::uint32_t permissions, std::int32_t rank);

  TempFolder folder_;
};

}  // namespace tirna::backend::testing
