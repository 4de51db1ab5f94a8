#pragma once
// The receive side of a call's voice, shared by both call kinds: each RTP packet of a participant
// opened in a protected call and held in that participant's jitter buffer for the mixer tick, and
// the time each participant was last heard.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/calls/call_audio.hpp"
#include "tirna/core/video/call_keys.hpp"

namespace tirna::core::calls {

using LastHeard = std::unordered_map<common::Uuid, std::chrono::steady_clock::time_point>;

// A participant whose voice stopped arriving this long ago is no longer heard.
inline constexpr auto kRecentlyHeard = std::chrono::seconds(3);

// What a call's receive loops share with its mixer tick and its room.
struct VoiceInbox {
  std::shared_ptr<MixerInput> mixer;
  std::shared_ptr<Guarded<LastHeard>> last_heard;
  std::shared_ptr<video::CallKeys> keys;  // present in a protected call
  // The beginning of the diagnostic line of a packet of the user that does not decode.
  std::function<std::string(const common::Uuid&)> decode_failed;
};

// One received RTP packet of `user` at `now`. A packet that does not parse, carries no payload or
// does not open is dropped; otherwise the user is heard at `now` and the packet goes into the
// user's jitter buffer, which its first packet makes.
void receive_voice(const VoiceInbox& inbox, const common::Uuid& user, common::ByteView packet,
                   std::chrono::steady_clock::time_point now);

// The users heard less than kRecentlyHeard before `now`.
std::vector<common::Uuid> recently_heard(const Guarded<LastHeard>& last_heard, std::chrono::steady_clock::time_point now);

}  // namespace tirna::core::calls
