/*
 * Adds a user's devices to an existing group under the MLS hold the caller passes in: key packages
 * are claimed, committed, and then the Welcome goes out.
 */
#include "tirna/core/groups/membership.hpp"

#include "tirna/common/try.hpp"
#include "tirna/core/groups/commit_with_retry.hpp"
#include "tirna/core/groups/welcomes.hpp"

namespace tirna::core {

platform::async::Task<common::Result<std::vector<NewDevice>>> add_user_devices(Session& session, const MlsHeld& held,
                                                                               const common::Uuid& conversation_id,
                                                                               std::string_view username) {
  TIRNA_CO_TRY(auto claimed, co_await claim_key_packages_for_group(session, held, conversation_id, username));
  auto committed =
      co_await commit_with_retry(session, held, conversation_id, add_devices_change(std::move(claimed.key_packages)));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  // A successful call can still carry no commit; then there is no Welcome to send and the claimed
  // devices are returned as they are. Only the key packages were moved out above, so
  // `claimed.devices` is still intact.
  if (*committed) {
    TIRNA_CO_CHECK(co_await send_welcome(session, claimed.devices, (*committed)->welcome, (*committed)->ratchet_tree,
                                         conversation_id));
  }
  co_return std::move(claimed.devices);
}

}  // namespace tirna::core
