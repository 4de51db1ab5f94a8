/*
 * Looks up, names and checks the pre-shared keys (PSKs) that MLS mixes into its key schedule.
 * resolve_psk_secret turns a list of ids into one secret: each id goes through the caller's
 * lookup, and the first one without a secret ends the work with an error naming it.
 * check_proposed_psk judges an id alone, without looking for its secret.
 */
#include "tirna/platform/mls/psk.hpp"

#include <vector>

#include "tirna/common/hex.hpp"

namespace tirna::platform::mls {

std::optional<SecretBytes> find_external_psk(const PskStore& store, const PreSharedKeyId& id) {
  if (id.type != PskType::external) return std::nullopt;
  const auto found = store.find(id.psk_id);
  if (found == store.end()) return std::nullopt;
  return found->second;
}

std::string describe_psk(const PreSharedKeyId& id) {
  if (id.type == PskType::external) return "external PSK " + common::to_hex(id.psk_id);
  const char* usage = id.usage == ResumptionPskUsage::reinit   ? " for reinitialisation"
                      : id.usage == ResumptionPskUsage::branch ? " for branching"
                                                               : "";
  return "resumption PSK" + std::string(usage) + " of group " + common::to_hex(id.psk_group_id) + " at epoch " +
         std::to_string(id.psk_epoch);
}

Result<SecretBytes> resolve_psk_secret(const CipherSuite& suite, std::span<const PreSharedKeyId> psks,
                                       const PskLookup& lookup) {
  std::vector<PskWithSecret> with_secrets;
  with_secrets.reserve(psks.size());
  for (const auto& id : psks) {
    // An empty lookup counts as finding nothing, so any id then fails, while an empty list of ids
    // still goes on to derive_psk_secret.
    auto secret = lookup ? lookup(id) : std::nullopt;
    if (!secret) return common::fail("MLS: the " + describe_psk(id) + " is not available");
    with_secrets.push_back({id, std::move(*secret)});
  }
  return derive_psk_secret(suite, with_secrets);
}

Result<void> check_proposed_psk(const PreSharedKeyId& id) {
  if (id.psk_nonce.size() != CipherSuite::hash_size) {
    return common::fail("MLS: the nonce of the " + describe_psk(id) + " is not " +
                        std::to_string(CipherSuite::hash_size) + " bytes long");
  }
  // Resumption ids for reinitialisation or branching are refused here; an external id passes
  // whatever its usage field holds.
  if (id.type == PskType::resumption && id.usage != ResumptionPskUsage::application) {
    return common::fail("MLS: a PreSharedKey proposal may not name the " + describe_psk(id));
  }
  return {};
}

}  // namespace tirna::platform::mls
