#pragma once
// Joining the node's media server for a conversation's call, and asking whether its calls are
// end-to-end encrypted.

#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/calls/ice.hpp"
#include "tirna/core/calls/sfu_session.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core::calls {

// A media token, the TURN settings and the call's key (encrypted calls), a session with its
// offer, and the join request to the root address followed by the token's join path, which must
// stay on the node's own scheme, host and port ("core-media-join-2"). A joined session; none when
// the node has no media server (the token request or the join answered 404); an error otherwise,
// a refused join as "core-media-join-1".
platform::async::Task<common::Result<std::optional<SfuSession>>> media_join(Session& session,
                                                                           const common::Uuid& conversation_id,
                                                                           const CallNetwork& network);

// The node's root address (`api_base` without its trailing "/v1"s) followed by `join_path`, when
// the result has the root's own scheme, host and port.
std::optional<std::string> join_address(std::string_view api_base, std::string_view join_path);

platform::async::Task<common::Result<bool>> voice_encrypted(Session& session, const common::Uuid& conversation_id);

}  // namespace tirna::core::calls
