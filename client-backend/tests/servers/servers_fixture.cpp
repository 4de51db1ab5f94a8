/*
 * Drives the server commands through a user's window and reads their answers off it, so a test can
 * go on with its own events. A server is made first, then members are added by its id, then roles
 * are given to them. A setup step that is refused throws, which ends the test there.
 */
#include "servers_fixture.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace tirna::backend::testing {

using C = BackendCommand;

std::unique_ptr<WindowUser> ServersTest::user(std::string_view name) {
  static std::atomic<int> counter{0};
  // The count runs on across all tests, since they share one node and a name can be registered
  // there once.
  return std::make_unique<WindowUser>(*node_, folder_.path(), std::string(name) + std::to_string(++counter));
}

BackendEvent::ServerCreated ServersTest::create_server(WindowUser& owner, std::string name) {
  owner.send(C::CreateServer{std::move(name), std::nullopt});
  return owner.window.wait_for<BackendEvent::ServerCreated>();
}

void ServersTest::add(WindowUser& owner, const common::Uuid& server, const WindowUser& member) {
  owner.send(C::AddServerMember{member.name, server});
  auto notice = owner.window.next_as<BackendEvent::Notice>();
  if (notice.text.id() != "gui-backend-spawn-backend-31") throw std::runtime_error("not added: " + notice.text.text());
  owner.window.next_as<BackendEvent::ServerMembers>();
}

common::Uuid ServersTest::give_role(WindowUser& owner, const common::Uuid& server, const WindowUser& member,
                                    std::string role_name, std::uint32_t permissions, std::int32_t rank) {
  owner.send(C::CreateServerRole{role_name, server, permissions, rank});
  owner.window.next_as<BackendEvent::Notice>();
  auto roles = owner.window.next_as<BackendEvent::ServerRoles>().roles;
  // The new role's id is looked up by name in the refreshed list, so the name should be new on
  // that server.
  auto role = std::ranges::find_if(roles, [&](const core::ServerRoleInfo& info) { return info.name == role_name; });
  if (role == roles.end()) throw std::runtime_error("the new role is not listed");
  owner.send(C::SetServerMemberRole{server, member.id, role->id});
  auto notice = owner.window.next_as<BackendEvent::Notice>();
  if (notice.text.id() != "gui-backend-spawn-backend-28") throw std::runtime_error("no role: " + notice.text.text());
  owner.window.next_as<BackendEvent::ServerMembers>();
  return role->id;
}

}  // namespace tirna::backend::testing
