#pragma once
// Pre-shared keys (RFC 9420 section 8.4): the external PSKs a caller holds, how a PSK is looked up
// when a commit or Welcome names it, and the checks a PreSharedKey proposal must pass.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "tirna/platform/mls/key_schedule.hpp"

namespace tirna::platform::mls {

// External PSK secrets by psk_id, as the application provisioned them.
using PskStore = std::map<Bytes, SecretBytes>;

// The secret of a PSK, or nothing when it is not held.
using PskLookup = std::function<std::optional<SecretBytes>(const PreSharedKeyId&)>;

// The secret `store` holds for `id` when it is an external PSK.
std::optional<SecretBytes> find_external_psk(const PskStore& store, const PreSharedKeyId& id);

// The PSK in words for errors: its external id, or the group and epoch it resumes, in hex.
std::string describe_psk(const PreSharedKeyId& id);

// The chained PSK secret of `psks` in their order; refuses, naming it, the first one `lookup` does
// not find.
Result<SecretBytes> resolve_psk_secret(const CipherSuite& suite, std::span<const PreSharedKeyId> psks,
                                       const PskLookup& lookup);

// What a PreSharedKey proposal may name: a nonce of the hash length, and no resumption PSK that is
// kept for reinitialising or branching a group.
Result<void> check_proposed_psk(const PreSharedKeyId& id);

}  // namespace tirna::platform::mls
