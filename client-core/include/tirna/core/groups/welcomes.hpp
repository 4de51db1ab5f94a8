#pragma once
// What follows every group change the node accepted: the Welcome of an add commit delivered to
// each new device, and the group's current GroupInfo (with its ratchet tree) published so that
// the members' further devices can join by external commit.
//
// Neither takes the MLS mutex; their callers hold it across them.

#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/groups/key_packages.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/crypto/mls/groups.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Sends the same Welcome and ratchet tree to every device, one after another. A device that is
// refused does not keep the later ones from theirs: the failures are reported together at the
// end, as "core-send-welcome-1" over the first failure. No device: no request.
platform::async::Task<common::Result<void>> send_welcome(Session& session, const std::vector<NewDevice>& devices,
                                                         common::ByteView welcome, common::ByteView ratchet_tree,
                                                         const common::Uuid& conversation_id);

// Uploads the group's GroupInfo for its current epoch and then records that epoch under
// "group_info_epoch:" and the conversation id. Never fails: a failure is a line on standard
// error, and the recorded epoch stays as it was.
platform::async::Task<void> publish_group_info(Session& session, const MlsHeld& held, const crypto::mls::Group& group,
                                               const common::Uuid& conversation_id);

}  // namespace tirna::core
