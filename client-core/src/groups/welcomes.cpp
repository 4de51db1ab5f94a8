/*
 * Hands the node what other devices need to enter a group: a Welcome for each new device, and the
 * group information with its tree. The two differ in how they fail: Welcome errors are gathered
 * and returned, while a failed publication is only written to the diagnostics.
 */
#include "tirna/core/groups/welcomes.hpp"

#include <optional>
#include <string>

#include "mls_state.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/core/requests/group_state.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::core {

using platform::async::Task;

Task<common::Result<void>> send_welcome(Session& session, const std::vector<NewDevice>& devices,
                                        common::ByteView welcome, common::ByteView ratchet_tree,
                                        const common::Uuid& conversation_id) {
  std::optional<common::Error> first_failure;
  std::string failures;
  std::size_t failed = 0;
  // One failed device does not stop the rest. If two of three fail, the error carries count 2,
  // both descriptions joined by "; ", and the first failure as its cause.
  for (const NewDevice& device : devices) {
    auto sent = co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
      return post_welcome(api, token, conversation_id, device.username, device.device_id, welcome, ratchet_tree);
    });
    if (sent) continue;
    ++failed;
    if (!failures.empty()) failures += "; ";
    // The text is taken before the next step may move the error away.
    failures += device.username + " (" + device.device_id.to_string() + "): " + error_text(sent.error());
    if (!first_failure) first_failure = std::move(sent).error();
  }
  if (!first_failure) co_return common::Result<void>{};
  co_return std::unexpected(common::Error::over(
      common::message_error("core-send-welcome-1", {{"count", static_cast<unsigned long>(failed)}, {"e", failures}}),
      std::move(*first_failure)));
}

Task<void> publish_group_info(Session& session, const MlsHeld& held, const crypto::mls::Group& group,
                              const common::Uuid& conversation_id) {
  // Read once, so the upload, the stored record and the log line all name the same epoch.
  const std::uint64_t epoch = group.epoch();
  auto exported = crypto::mls::export_group_info_with_tree(session.mls(held), group);
  // `done` carries the first failure through the steps below, each of which runs only while it
  // still holds success.
  common::Result<void> done = exported ? common::Result<void>{} : std::unexpected(std::move(exported).error());
  if (done) {
    done = co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
      return put_group_info(api, token, conversation_id, epoch, *exported);
    });
  }
  if (done) {
    // Recorded only after the upload succeeded, so a failed upload leaves the earlier record in
    // place.
    done = co_await session.store().kv_put(groups_detail::group_info_epoch_key(conversation_id),
                                           groups_detail::epoch_bytes(epoch));
  }
  if (!done) {
    common::write_diagnostic("[devices] GroupInfo разговора " + conversation_id.to_string() + " (эпоха " +
                             std::to_string(epoch) + ") не загружен: " + done.error().text());
  }
}

}  // namespace tirna::core
