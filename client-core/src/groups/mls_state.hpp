#pragma once
// Small pieces the group operations share: saving the device's MLS state to the profile's store,
// a copy of the whole MLS storage for the joins that may write any group, and the local key of a
// conversation's last published group information.

#include <string>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/crypto/mls/client.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core::groups_detail {

platform::async::Task<common::Result<void>> save_mls(Session& session, const MlsHeld& held);

// The whole storage map at one instant. A join from a Welcome or a GroupInfo writes under a group
// id the message names, not known before the join, so a refused join puts everything back.
class WholeStorage {
 public:
  static WholeStorage of(const crypto::mls::MlsClient& client);
  void restore(crypto::mls::MlsClient& client) const;

 private:
  platform::mls::StorageMap map_;
};

// "group_info_epoch:" and the conversation id: the epoch of the last group information this
// device uploaded for it, 8 bytes big-endian.
std::string group_info_epoch_key(const common::Uuid& conversation_id);
common::Bytes epoch_bytes(std::uint64_t epoch);

}  // namespace tirna::core::groups_detail
