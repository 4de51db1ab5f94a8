#pragma once
// Each user id's login name as this profile first met it in a member list, kept in the profile's
// store: a node can then neither give a known id another name nor a known name another id, and a
// message is put down to the user its credential names.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Carried by the error of a member list that contradicts the pinned names.
struct NamesContradicted : common::ErrorDetail {};

// Checks the (user id, login name) pairs of a member list against the pinned ones and against each
// other, and pins those not met before. A list naming one id under two names, one name under two
// ids, a pinned id under another name or a pinned name under another id is refused: nothing is
// pinned, a diagnostic line says why, and the error carries NamesContradicted. The session's own
// id and name count as pinned. Names are compared in their normalised form.
platform::async::Task<common::Result<void>> pin_member_names(
    Session& session, std::span<const std::pair<common::Uuid, std::string>> listed);

// The user id pinned to the login name, none when the name was never met.
platform::async::Task<common::Result<std::optional<common::Uuid>>> pinned_user_id(Session& session,
                                                                                  std::string_view username);

}  // namespace tirna::core
