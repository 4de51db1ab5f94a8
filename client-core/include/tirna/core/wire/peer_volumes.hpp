#pragma once
// The saved per-participant call volumes: the key-value entry "peer_volumes", a JSON object
// from user id to playback gain (1 normal, 0 silent). A participant without an entry plays at 1.

#include <optional>
#include <string>
#include <unordered_map>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core {

using PeerVolumes = std::unordered_map<common::Uuid, float>;

// Strict reading of the stored entry, for the start of a call room. An infinite gain counts as
// no entry: it could not be written back.
common::Result<PeerVolumes> read_peer_volumes(common::json::Input stored);

// The gain kept for a participant: the gain clamped to 0..1, or none (no entry, normal volume)
// when that is within the float epsilon of 1 or the gain is not finite. Every entry written goes
// through it.
std::optional<float> stored_gain(float gain);

// Sets or removes one participant's entry by the rule of stored_gain.
void set_peer_volume(PeerVolumes& volumes, const common::Uuid& user, float gain);

// The map to change when a volume is saved: every entry of the stored value that can be read,
// so that one unreadable entry does not cost every other participant's volume. Nothing stored,
// or a value that is not a JSON object, gives an empty map.
PeerVolumes peer_volumes_for_update(std::optional<common::json::Input> stored);

// The stored text: one compact object, hyphenated lower-case ids, each gain in the shortest form
// that reads back as the same float (0 as 0.0).
std::string write_peer_volumes(const PeerVolumes& volumes);

}  // namespace tirna::core
