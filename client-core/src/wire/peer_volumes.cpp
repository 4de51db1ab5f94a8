/*
 * Keeps a playback gain per user as a JSON object from user id to number, where full volume is
 * expressed by having no entry. Reading for use passes a failed read on to the caller, while
 * reading for an update skips bad entries and keeps the rest, so that one broken value does not
 * cost the others. Setting and writing share one rule for which gains are stored.
 */
#include "tirna/core/wire/peer_volumes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "tirna/common/json/record.hpp"
#include "tirna/common/json/value.hpp"

namespace tirna::core {

common::Result<PeerVolumes> read_peer_volumes(common::json::Input stored) {
  auto volumes = common::json::read<PeerVolumes>(stored);
  // Non-finite gains are dropped one by one; a failed read is returned unchanged.
  if (volumes) std::erase_if(*volumes, [](const auto& entry) { return !std::isfinite(entry.second); });
  return volumes;
}

std::optional<float> stored_gain(float gain) {
  if (!std::isfinite(gain)) return std::nullopt;
  // Clamped first: 1.5 plays at full volume, which needs no entry.
  const float clamped = std::clamp(gain, 0.0f, 1.0f);
  // The tolerance takes in only the float just below 1, which is 1 - 2^-24; 1 - 2^-23 is still
  // stored.
  if (std::fabs(clamped - 1.0f) < std::numeric_limits<float>::epsilon()) return std::nullopt;
  return clamped;
}

void set_peer_volume(PeerVolumes& volumes, const common::Uuid& user, float gain) {
  if (const auto kept = stored_gain(gain)) {
    volumes.insert_or_assign(user, *kept);
  } else {
    volumes.erase(user);
  }
}

PeerVolumes peer_volumes_for_update(std::optional<common::json::Input> stored) {
  PeerVolumes volumes;
  if (!stored) return volumes;
  const auto value = common::json::json_value_from_str(stored->text());
  if (!value || !value->is_object()) return volumes;
  for (const auto& [key, gain] : value->items()) {
    const auto user = common::Uuid::parse(key);
    if (!user || !gain.is_number()) continue;
    const double wide = gain.get<double>();
    // Checked before the cast, because converting a double beyond float's range is undefined: 1e39
    // is skipped. A gain of 1.5 stays in the map until write_peer_volumes leaves it out.
    if (std::fabs(wide) > std::numeric_limits<float>::max()) continue;
    volumes.insert_or_assign(*user, static_cast<float>(wide));
  }
  return volumes;
}

std::string write_peer_volumes(const PeerVolumes& volumes) {
  std::string text = "{";
  for (const auto& [user, gain] : volumes) {
    const auto kept = stored_gain(gain);
    if (!kept) continue;
    if (text.size() > 1) text += ',';
    text += '"';
    text += user.to_string();
    text += "\":";
    char number[32];
    const auto end = std::to_chars(number, number + sizeof number, *kept).ptr;
    const std::string_view written(number, static_cast<std::size_t>(end - number));
    text += written;
    // The shortest form of 0 is "0", which becomes "0.0" so that it still reads as a fraction;
    // "0.25" and "1e-05" stay as they are.
    if (written.find_first_of(".e") == std::string_view::npos) text += ".0";
  }
  text += '}';
  return text;
}

}  // namespace tirna::core
