/*
 * Refills this device's key packages on the node, either by a given count or by the number that
 * newly accepted conversations used up.
 */
#include "tasks/key_package_supply.hpp"

#include <algorithm>

#include "tirna/common/diagnostics.hpp"
#include "tirna/core/session/key_package_upload.hpp"

namespace tirna::backend {

platform::async::Task<common::Result<void>> publish_key_packages(core::Session& session, int count) {
  for (int published = 0; published < count; ++published) {
    // Packages published before a failure stay published; a count of 0 or less publishes nothing
    // and succeeds.
    if (auto one = co_await core::upload_key_packages(session); !one) co_return one;
  }
  co_return common::Result<void>{};
}

platform::async::Task<void> replace_used_key_packages(core::Session& session,
                                                      const std::vector<core::AcceptedConversation>& accepted) {
  // Only entries that came by a Welcome count: five accepted, two of them by a Welcome, gives two
  // new packages.
  const auto used = std::ranges::count_if(accepted, &core::AcceptedConversation::by_welcome);
  if (used == 0) co_return;
  if (auto published = co_await publish_key_packages(session, static_cast<int>(used)); !published) {
    common::write_diagnostic("[welcome] не смог опубликовать новые ключи вместо использованных: " +
                             published.error().chain_text());
  }
}

}  // namespace tirna::backend
