#pragma once
// The check of the devices an incoming commit brings in: each new leaf must name a user of this
// node, hold the signature key of one of that user's active devices, and that device's
// certificate must be signed by the user's identity key, the pinned one or one a proven change
// leads to. Leaves that passed are remembered for
// the session.

#include <string>
#include <vector>

#include "tirna/core/session/session.hpp"
#include "tirna/crypto/mls/messages.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core::session_detail {

enum class LeafCheck {
  accepted,  // every new leaf passed
  rejected,  // a leaf failed its check: the commit must not be merged
  deferred,  // a leaf could not be checked now (its user's devices or key were unreachable)
  // a leaf's user has an identity key other than the pinned one, with no proof of the change:
  // like deferred, and the user is told
  key_refused,
};

// Checks the leaves in order, one request after another; the first rejection or deferral ends
// the check. Each rejection and deferral writes its diagnostic line. On key_refused, the login
// name of that leaf's user goes to `refused_user` when one is given.
platform::async::Task<LeafCheck> check_new_leaves(Session& session, const std::vector<crypto::mls::NewLeaf>& leaves,
                                                  std::string* refused_user = nullptr);

}  // namespace tirna::core::session_detail
