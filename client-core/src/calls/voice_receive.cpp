/*
 * Turns a received voice packet into queued sound. receive_voice reads the RTP header, opens the
 * payload if the call has keys, notes when the user was heard and pushes the frame into that
 * user's playout; recently_heard reads those times back as a list of users.
 */
#include "tirna/core/calls/voice_receive.hpp"

#include "tirna/common/diagnostics.hpp"
#include "tirna/core/audio/mixing.hpp"
#include "tirna/core/calls/rtp.hpp"

namespace tirna::core::calls {

void receive_voice(const VoiceInbox& inbox, const common::Uuid& user, common::ByteView packet,
                   std::chrono::steady_clock::time_point now) {
  const auto read = read_rtp(packet);
  if (!read || read->payload.empty()) return;
  audio::VoicePacket voice{read->sequence, read->timestamp, {}};
  if (inbox.keys) {
    auto opened = inbox.keys->open(user, read->payload, audio::now_ms());
    if (!opened) return;  // not ours to hear, or not the sender's own
    voice.payload = std::move(*opened);
  } else {
    voice.payload.assign(read->payload.begin(), read->payload.end());
  }
  // Noted only after the payload was opened, so a packet that fails to open does not make its
  // supposed sender look present.
  inbox.last_heard->with([&](LastHeard& heard) { heard[user] = now; });
  inbox.mixer->with([&](auto& playouts) {
    auto found = playouts.find(user);
    if (found == playouts.end()) {
      // Made on a user's first packet. If that fails, this packet is dropped and the next one
      // tries again.
      auto made = audio::VoicePlayout::create(inbox.decode_failed(user));
      if (!made) {
        common::write_diagnostic(inbox.decode_failed(user) + made.error().text());
        return;
      }
      found = playouts.emplace(user, std::move(*made)).first;
    }
    found->second.push(std::move(voice), now);
  });
}

std::vector<common::Uuid> recently_heard(const Guarded<LastHeard>& last_heard, std::chrono::steady_clock::time_point now) {
  return last_heard.with([&](const LastHeard& heard) {
    std::vector<common::Uuid> users;
    for (const auto& [user, at] : heard) {
      // Strictly less: a user heard exactly kRecentlyHeard ago is already left out.
      if (now - at < kRecentlyHeard) users.push_back(user);
    }
    return users;
  });
}

}  // namespace tirna::core::calls
