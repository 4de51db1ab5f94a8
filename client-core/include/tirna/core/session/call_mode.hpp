#pragma once
// A conversation's call mode as its members set it: the last call-mode note of the stored history
// (messages kept there were opened by MLS, so their senders are proven) whose sender may change
// the mode. The node's own answer cannot lower the protection this promises.

#include <cstdint>
#include <optional>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

struct AuthenticatedCallMode {
  common::Uuid sender_id;
  std::int64_t message_id = 0;
  bool encrypted = true;
  bool operator==(const AuthenticatedCallMode&) const = default;
};

// Carried by the error of a call the node would run unprotected against `mode`.
struct CallModeDowngrade : common::ErrorDetail {
  explicit CallModeDowngrade(AuthenticatedCallMode mode) : mode(mode) {}
  AuthenticatedCallMode mode;
};

// The last note whose sender may change the mode: any member in a conversation that is no server
// channel, in a channel the server's owner or a role with the channels right. None without such a
// note; an error when the history or a sender's standing cannot be read.
platform::async::Task<common::Result<std::optional<AuthenticatedCallMode>>> authenticated_call_mode(
    Session& session, const common::Uuid& conversation_id);

}  // namespace tirna::core
