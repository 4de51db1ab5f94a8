#pragma once
// The one path by which this client changes the membership of an existing conversation's MLS
// group: the change is built on the freshly loaded group, posted with the epoch it was built on,
// and settled. A stale-epoch refusal puts the group back, catches up with the conversation and
// builds the change again, at most three attempts in all.
//
// Every function here needs the caller to hold the session's MLS mutex (the `MlsHeld` proof) and
// to keep it until it has finished with the result; none of them takes it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/store/history.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// What one change made: the serialised commit, already merged into the group and the MLS state,
// and for a change that added devices the Welcome and the ratchet tree to send them.
struct GroupCommit {
  common::Bytes commit;
  common::Bytes welcome;       // empty when nobody was added
  common::Bytes ratchet_tree;  // empty when nobody was added
};

// Builds one commit on the group as loaded for this attempt and merges it. Nothing (no value)
// when the group already is as the change wants it: no commit is made, nothing is posted.
using GroupChange =
    std::function<common::Result<std::optional<GroupCommit>>(crypto::mls::MlsClient&, crypto::mls::Group&)>;

// Adds the devices of these key packages; each attempt adds a fresh copy of them.
GroupChange add_devices_change(std::vector<crypto::mls::KeyPackage> key_packages);
// Removes every leaf whose credential is `username` on the node `host`; nothing to do when the
// group holds none (a removal that stopped half-way finishes on the next run).
GroupChange remove_user_change(std::string username, std::string host);
// Removes the leaf whose signature key is `signature_key` (one device); nothing to do when the
// group does not hold it.
GroupChange remove_device_change(common::Bytes signature_key);

// Runs the change on the conversation's group and posts its commit. On success the MLS state is
// saved and the group information published, and the commit is returned (none when the change had
// nothing to do). Failures, and what stays of the MLS state:
// - the group is not in this device's MLS state, or the change fails: that error; nothing posted,
//   the group as it was;
// - three stale-epoch refusals: "core-commit-with-retry-1" over the last refusal; the group as it
//   was, saved. Between attempts the conversation's new messages are fetched (their failure ends
//   the call) and parked in the session's pending_fetched; when that leaves the group at the
//   epoch it had while the node's group information is of a later one, this device was left
//   behind and joins the group again in place of its old leaf (rejoin_left_behind; its failure is
//   a diagnostic line), so the next attempt builds on that;
// - any other refusal by the node, or a 401 after which signing in again failed: the post's
//   error; the group as it was, saved;
// - no answer (transport failure, time limit), or a stale-epoch refusal: first settled by reading
//   the conversation's messages after its last-seen id (session/lost_answer.hpp); when the node
//   holds these very commit bytes, the commit was taken and the call succeeds. Otherwise a stale
//   refusal is handled as above, and without an answer the post's error is returned with the
//   group as it was (saved) when the node holds no such commit, or with the merged commit kept and
//   saved when that could not be read, since the node may have taken it;
// - saving fails: the saving error.
platform::async::Task<common::Result<std::optional<GroupCommit>>> commit_with_retry(Session& session,
                                                                                    const MlsHeld& held,
                                                                                    const common::Uuid& conversation_id,
                                                                                    GroupChange change);

// commit_with_retry with remove_user_change for `username` on the session's node. True when a
// commit removed the user's leaves, false when the group held none of them.
platform::async::Task<common::Result<bool>> remove_user_devices(Session& session, const MlsHeld& held,
                                                                const common::Uuid& conversation_id,
                                                                std::string_view username);

// The messages commit_with_retry fetched for the conversation while catching up, oldest first;
// the session's list for it is left empty. The background sync hands these on before the
// messages it fetches itself.
std::vector<DecryptedMessage> take_pending_fetched(Session& session, const common::Uuid& conversation_id);

}  // namespace tirna::core
