#pragma once
// A participant's playback volume in the call: the percentage the strip shows and the slider of
// the participant's popup, in whole percent from 0 to 100 in steps of 5.

#include <string>
#include <unordered_map>

#include "tirna/backend/events.hpp"
#include "tirna/common/uuid.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// The gain as whole percent, rounded half away from zero and kept within 0 to 100.
int volume_percent(float gain);
// " 50%" for a gain of 0.5; nothing at full volume or above.
std::string volume_suffix(float gain);

// "Volume: { $name }" over the slider; a move writes the participant's gain and `volumes_set` at
// once and sends SetPeerVolume, once per frame in which the value changed.
void render_participant_volume(std::string_view name, backend::RoomParticipant& p,
                               std::unordered_map<common::Uuid, float>& volumes_set, const CommandSender& send);

}  // namespace tirna::gui
