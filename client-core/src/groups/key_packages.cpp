/*
 * Claims key packages from the node for the devices of one or more users and keeps those fit to be
 * added to a group. A list of signature keys already taken travels through the calls: it starts
 * with the devices that must not be added, grows with each accepted package, and so keeps a device
 * from being picked twice. The two entry points differ in that starting list, one serving a set of
 * users and the other a group this device already holds.
 */
#include "tirna/core/groups/key_packages.hpp"

#include <algorithm>

#include "leaf_checks.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/requests/account.hpp"
#include "tirna/core/session/authed_call.hpp"

namespace tirna::core {

using platform::async::Task;
namespace mls = crypto::mls;

// The own account is treated leniently: an undecodable package is logged and skipped, and an empty
// result is fine, since this may be its only device. For another user either case is an error. The
// username is a view used across suspensions, so its storage must outlive the task.
Task<common::Result<std::vector<std::pair<NewDevice, mls::KeyPackage>>>> claim_device_key_packages(
    Session& session, const MlsHeld& held, std::string_view username, TakenKeys& taken) {
  const bool own_account = username == session.username();
  TIRNA_CO_TRY(auto claimed, co_await authed_request(session, [&](const NodeApi& api, std::string_view token) {
                 return post_key_packages_claim_all(api, token, username);
               }));

  std::vector<std::pair<NewDevice, mls::KeyPackage>> accepted;
  for (const ClaimedKeyPackage& record : claimed) {
    auto package = mls::decode_key_package(session.mls(held), record.key_package);
    if (!package) {
      if (!own_account) co_return std::unexpected(std::move(package).error());
      common::write_diagnostic("[devices] свой KeyPackage не разобран, пропущен: " + package.error().text());
      continue;
    }
    common::Bytes key = mls::key_package_signature_key(*package);
    // A device already taken is no fault and is skipped without a diagnostic, yet if nothing else
    // is left for another user, the call still ends in the error below.
    if (std::ranges::find(taken, key) != taken.end()) continue;
    if (!co_await groups_detail::key_package_passes(session, username, *package)) {
      common::write_diagnostic("[devices] KeyPackage устройства " + record.device_id.to_string() + " (" +
                               std::string(username) + ") не прошёл проверку, пропущен");
      continue;
    }
    // The key is recorded only after the check has passed, so a rejected package does not block a
    // later one with the same key.
    taken.push_back(std::move(key));
    accepted.emplace_back(NewDevice{std::string(username), record.device_id}, std::move(*package));
  }
  if (accepted.empty() && !own_account) {
    co_return std::unexpected(common::message_error("core-claim-device-key-packages-1", {{"username", username}}));
  }
  co_return accepted;
}

namespace {

// Devices and key packages are appended in step, so the same index in both lists means the same
// device. On an error nothing is appended.
Task<common::Result<void>> claim_into(Session& session, const MlsHeld& held, std::string_view username,
                                      TakenKeys& taken, ClaimedDevices& into) {
  TIRNA_CO_TRY(auto accepted, co_await claim_device_key_packages(session, held, username, taken));
  for (auto& [device, package] : accepted) {
    into.devices.push_back(std::move(device));
    into.key_packages.push_back(std::move(package));
  }
  co_return common::Result<void>{};
}

}  // namespace

Task<common::Result<ClaimedDevices>> collect_key_packages(Session& session, const MlsHeld& held,
                                                          const std::vector<std::string>& usernames) {
  // Seeding with this device's own key keeps it out of the result when the own account is claimed.
  TakenKeys taken{mls::signer_public_key(session.mls(held))};
  ClaimedDevices collected;
  for (const std::string& username : usernames) {
    if (auto done = co_await claim_into(session, held, username, taken, collected); !done) {
      co_return std::unexpected(std::move(done).error());
    }
  }
  // The own account's other devices join too. If its name was also among the usernames, the
  // devices accepted there are skipped here by their keys.
  if (auto done = co_await claim_into(session, held, session.username(), taken, collected); !done) {
    co_return std::unexpected(std::move(done).error());
  }
  co_return collected;
}

Task<common::Result<ClaimedDevices>> claim_key_packages_for_group(Session& session, const MlsHeld& held,
                                                                  const common::Uuid& conversation_id,
                                                                  std::string_view username) {
  // Loading comes before claiming, so without the group no packages are claimed. Its members' keys
  // seed the list, leaving only devices that are not in it yet.
  TIRNA_CO_TRY(auto group, mls::load_group(session.mls(held), conversation_id.octets()));
  TakenKeys taken = mls::member_signature_keys(group);
  ClaimedDevices claimed;
  if (auto done = co_await claim_into(session, held, username, taken, claimed); !done) {
    co_return std::unexpected(std::move(done).error());
  }
  co_return claimed;
}

}  // namespace tirna::core
