#pragma once
// The check of the devices an incoming commit brings in: each new leaf must name a user of this
// node, hold the signature key of one of that user's active devices, and that device's
// certificate must be signed by the user's identity key, the pinned one or one a proven change
// leads to; a member's changed leaf must name the same user as before. Leaves that passed are
// remembered for the session.
//
// The check comes in two forms: one that asks the node as it goes, and one that only reads what
// was fetched from the node beforehand, for a caller that must not wait on the node while it holds
// the MLS mutex.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/core/requests/account.hpp"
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
  unknown,  // a leaf's user has not been asked about yet (only from the form without requests)
};

// What the node answered about one user: the active devices and the identity key checked against
// the pinned one (none: the node knows no key for the name).
struct UserDeviceFacts {
  common::Result<std::vector<UserDevice>> devices;
  common::Result<std::optional<common::Bytes>> identity_key;
};
// By login name as the credential gives it.
using DeviceFacts = std::map<std::string, UserDeviceFacts, std::less<>>;

platform::async::Task<UserDeviceFacts> fetch_device_facts(Session& session, std::string_view username);

// Checks the leaves in order, one request after another; the first rejection or deferral ends
// the check. Each rejection and deferral writes its diagnostic line. On key_refused, the login
// name of that leaf's user goes to `refused_user` when one is given.
platform::async::Task<LeafCheck> check_new_leaves(Session& session, const std::vector<crypto::mls::NewLeaf>& leaves,
                                                  std::string* refused_user = nullptr);

// The same check on `facts` alone, asking the node nothing (a key that passed is pinned in the
// store). A leaf not checked before whose user has no entry in `facts` makes the answer `unknown`
// (unless another leaf fails first), and its user's name is added to `wanted` once.
platform::async::Task<LeafCheck> check_new_leaves_against(Session& session,
                                                          const std::vector<crypto::mls::NewLeaf>& leaves,
                                                          const DeviceFacts& facts, std::vector<std::string>& wanted,
                                                          std::string* refused_user = nullptr);

}  // namespace tirna::core::session_detail
