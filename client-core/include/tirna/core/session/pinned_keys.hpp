#pragma once
// Each user's identity key as it first verified one of the user's devices, kept in the profile's
// store: a node can then not put a key of its own in place of a user's. A later key is taken only when the user's
// published key changes lead to it from the pinned key, each signed by the key before it and by
// the new one, as a password change makes them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Carried by the error of an identity key that differs from the pinned one with no proof of
// the change.
struct IdentityKeyRefused : common::ErrorDetail {};

// The identity key the node holds for the login name, once checked against the pinned one: taken
// when no key is pinned yet, when it is the pinned key, or when a proven change leads to it. The
// account's own key counts as pinned. None when the node knows no key for the name. An unproven
// key fails with IdentityKeyRefused (and a diagnostic line); a failed request or store access
// with its error.
platform::async::Task<common::Result<std::optional<common::Bytes>>> checked_identity_key(Session& session,
                                                                                        std::string_view username);

// Pins `key` for the login name once it has verified one of the user's devices; the account's own
// key is never stored.
platform::async::Task<common::Result<void>> pin_identity_key(Session& session, std::string_view username,
                                                             common::ByteView key);

// Queues the notice that `username`'s key was refused in the conversation, unless it was queued
// before in this session.
void note_key_refused(Session& session, std::string username, const common::Uuid& conversation_id);
// The queued key refusals; the queue is left empty.
std::vector<NewDeviceNotice> take_key_refusals(Session& session);

}  // namespace tirna::core
