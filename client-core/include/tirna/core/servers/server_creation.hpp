#pragma once
// Making a server with its first channel, and a further channel of a server. Each holds the MLS
// mutex for the whole call, node requests and Welcomes included, and undoes nothing when a later
// step fails: a group made before a refused request stays in the saved MLS state.

#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// The name this client keeps for a first channel made without one.
inline constexpr std::string_view kDefaultChannelName = "general";

struct CreatedServer {
  common::Uuid server_id;
  common::Uuid channel_id;
};

// A new server whose first channel's group holds this device alone; its conversation row is
// named `first_channel_name`, or "general" without one.
platform::async::Task<common::Result<CreatedServer>> create_server(Session& session, std::string_view name,
                                                                   const std::optional<std::string>& first_channel_name);

// A new channel, behind the channels right. A public channel's group takes every other member's
// devices; a private one only the account's own other devices. The new channel's id.
platform::async::Task<common::Result<common::Uuid>> create_channel(Session& session, const common::Uuid& server_id,
                                                                   std::string_view name, bool is_private,
                                                                   bool voice_encrypted);

}  // namespace tirna::core
