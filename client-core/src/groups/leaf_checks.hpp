#pragma once
// The session's device check applied to what the node hands out for groups: claimed key packages,
// and the trees of the groups this device joins from a Welcome or a GroupInfo.

#include <string>
#include <string_view>

#include "tirna/core/session/session.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core::groups_detail {

// The package's credential is `username`'s address on this node and its signature key is one of
// that user's devices, certified by the user's identity key.
platform::async::Task<bool> key_package_passes(Session& session, std::string_view username,
                                               const crypto::mls::KeyPackage& package);

// Every member leaf but this device's own names a user of this node and holds a certified device
// key of that user; the group's id is the conversation's.
platform::async::Task<bool> joined_group_passes(Session& session, const crypto::mls::Group& group,
                                                const common::Uuid& conversation_id);

// The login names of the group's other users, in leaf order and each once, joined by ", ";
// `alone` when there is nobody else.
std::string title_from_leaves(const Session& session, const crypto::mls::Group& group, std::string_view alone);

}  // namespace tirna::core::groups_detail
