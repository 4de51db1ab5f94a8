#pragma once
// Routing a command to the arms of its family. A command that needs a session is dropped without
// an event while none is signed in; a room control is dropped while no room runs; a family whose
// arms are not built answers with one error event.

#include <cstddef>

#include "loop/backend_state.hpp"
#include "tirna/backend/commands.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

enum class Family {
  sign_in,
  conversations,
  messages,
  files,
  sync,
  calls,
  membership,
  servers,
  node_admin,
  server_members,
  server_roles,
  profiles,
  pins_and_reports,
  notifications_and_blocks,
  devices,
  history_transfer,
  account,
};

Family family_of(std::size_t tag) noexcept;
// The six controls of the running call room, which need a room instead of a session.
bool is_room_control(std::size_t tag) noexcept;

platform::async::Task<void> run_command(Backend& backend, BackendCommand command);

}  // namespace tirna::backend
