#pragma once
// Avatar images of users and servers through the session's cache: an image (or the absence of
// one) is kept for five minutes; concurrent requests for one owner share one fetch.

#include <chrono>
#include <functional>
#include <optional>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/requests/media.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// How long a fetched avatar is served without asking the node again.
inline constexpr std::chrono::seconds kAvatarFresh{300};

// The owner's image, none when it has none. A failed fetch leaves the cache as it was.
platform::async::Task<common::Result<std::optional<common::Bytes>>> fetch_avatar(Session& session, AvatarOwner owner,
                                                                                 const common::Uuid& owner_id);
// The same with the time told by `now`, for a caller that keeps a clock of its own.
using AvatarClock = std::function<std::chrono::steady_clock::time_point()>;
platform::async::Task<common::Result<std::optional<common::Bytes>>> fetch_avatar(Session& session, AvatarOwner owner,
                                                                                 const common::Uuid& owner_id,
                                                                                 AvatarClock now);

// Drops the owner's cached image, so the next fetch asks the node.
void forget_avatar(Session& session, AvatarOwner owner, const common::Uuid& owner_id);

}  // namespace tirna::core
