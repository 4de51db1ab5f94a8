#pragma once
// Changing the account's password, and with it the identity key: the node is shown the change
// signed by the old and the new key, this device is certified anew, and every stored conversation
// is told that the key changed.

#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Fails with "core-verify-current-secret-1" for a wrong current secret, the password derivation's
// error (a short password included), "core-change-password-1" when the new password gives the
// current key, the pending key's store error, or the node's refusal; none of these changes the
// account. The new identity is kept as pending before the node is asked, becomes the account's
// once the node took it (also when its answer was lost and the node shows the new key) and is
// dropped when the node refused. After the change, a stored conversation list that cannot be read
// is an error although the change stands; a key-change notice that cannot be sent is only logged.
platform::async::Task<common::Result<void>> change_password(Session& session, std::string_view current_secret,
                                                            std::string_view new_password);

}  // namespace tirna::core
