#pragma once
// A moderator deleting a channel message: on the node first, then for the channel's members by
// an encrypted delete payload marked as a moderator's. Receivers honour that mark only from a
// sender who may moderate the author.

#include <cstdint>
#include <optional>
#include <string>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/wire/servers.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// {"kind":"tirna.delete.v1","message_id":N,"moderated":true}, compact, keys in that order.
std::string moderated_delete_payload(std::int64_t message_id);

// DELETE /servers/{id}/channels/{channel}/messages/{n}, then the payload sent into the channel
// like a typed message (kept in the local history too). A refused deletion sends nothing; a
// failed send leaves the node's deletion standing. No gate: the node decides.
platform::async::Task<common::Result<void>> moderate_delete_message(Session& session, const common::Uuid& server_id,
                                                                    const common::Uuid& channel_id,
                                                                    std::int64_t message_id);

// Whether a moderated deletion from `sender` may remove a message of `author`: the sender owns
// the server, holds the messages right, or outranks an author who is not the owner. An unknown
// sender never may; an unknown author (gone from the server) only yields to the messages right
// or the owner.
bool may_moderate(const std::optional<MemberAuthority>& sender, const std::optional<MemberAuthority>& author);

// The receiver's check, to be called by whatever applies received payloads before it honours a
// delete payload whose "moderated" is true and whose sender is not the message's author:
// `sender_id` is the user the MLS sender check confirmed, `author_id` the stored sender of the
// message it names. Asks the node for both standings on the server; false (with a diagnostic
// line) when the deletion must be ignored. A failed request is returned and nothing is honoured.
platform::async::Task<common::Result<bool>> accept_moderated_deletion(Session& session, const common::Uuid& server_id,
                                                                      const common::Uuid& sender_id,
                                                                      const common::Uuid& author_id);

}  // namespace tirna::core
