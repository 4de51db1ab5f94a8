// The audio of a mesh call: every frame encoded once, sealed once, and written to every link.

#include <boost/asio/this_coro.hpp>
#include <map>

#include "tirna/common/diagnostics.hpp"
#include "tirna/core/calls/mesh.hpp"
#include "tirna/core/calls/rtp.hpp"
#include "tirna/crypto/sframe.hpp"

namespace tirna::core::calls {

namespace async = platform::async;
using async::Task;

namespace {

// The links' RTP numbering, kept per link for as long as the link is in the table.
struct LinkNumbering {
  // The shared pointer in the key keeps a removed link alive until the next frame clears its
  // entry. A replacement link has a different pointer and so starts its own numbering.
  std::map<std::shared_ptr<PeerLink>, AudioPacketizer> packetizers;
};

Task<void> write_to_links(std::shared_ptr<MeshCallSession::Links> peers, std::shared_ptr<LinkNumbering> numbering,
                          common::Bytes payload) {
  // The links are copied under the lock and written to after its release, so a slow write does not
  // block joining or leaving.
  std::vector<std::shared_ptr<PeerLink>> links;
  {
    auto held = co_await peers->lock.lock();
    for (const auto& [user, link] : peers->table) links.push_back(link);
  }
  std::erase_if(numbering->packetizers, [&](const auto& entry) {
    return std::find(links.begin(), links.end(), entry.first) == links.end();
  });
  for (const auto& link : links) {
    // A packetizer is built only when the link has none yet; an existing one carries on its count,
    // which the receiver relies on to order packets.
    auto packetizer = numbering->packetizers.try_emplace(link, link->payload_type, link->ssrc).first;
    // Each link gets its own RTP packet around the same payload. A failed write is logged and the
    // remaining links still get the frame.
    if (auto written = link->voice_track->write_rtp(packetizer->second.next(payload)); !written) {
      common::write_diagnostic("[voice] не смог отправить кадр одному из пиров: " + written.error().text());
    }
  }
}

}  // namespace

Task<common::Result<StartedAudio>> MeshCallSession::start(const CallAudioSettings& settings) {
  // The callbacks capture shared handles and not the session itself, because the spawned loops
  // keep using them after this call returns. The numbering is created once with the write
  // callback, so it lasts from frame to frame.
  AudioSendPath send{
      .muted = muted,
      .keys = keys,
      .own_level = [shared = levels](float level) {
        // Keeps the peak since the last take_levels, as is done for the peers.
        shared->with([&](AudioLevels& current) { current.local = std::max(current.local, level); });
      },
      .write = [links = peers, numbering = std::make_shared<LinkNumbering>()](common::Bytes payload) {
        return write_to_links(links, numbering, std::move(payload));
      },
      .encode_failed = "[voice] не смог закодировать кадр: ",
      .seal_failed = "[voice] не смог зашифровать исходящий кадр: ",
  };
  AudioMixPath mix{mixer, [shared = levels](const common::Uuid& user, float level) {
                     raise_peer_level(*shared, user, level);
                   }};
  co_return co_await start_call_audio(settings, std::move(send), std::move(mix), controls);
}

void MeshCallSession::set_key(const CallMediaKey& key) {
  // Without keys this does nothing, so a later key does not turn an unprotected call into a
  // protected one.
  if (keys) keys->set_epoch_key(key.epoch, key.key, key.members, crypto::sframe::now_ms());
}

AudioLevels MeshCallSession::take_levels() {
  // Reading and resetting happen in one guarded step, so no level reported in between is lost and
  // each call returns the peaks since the previous one.
  return levels->with([](AudioLevels& current) { return std::exchange(current, AudioLevels{}); });
}

std::vector<common::Uuid> MeshCallSession::recent_speakers(std::chrono::steady_clock::time_point now) {
  return recently_heard(*last_heard, now);
}

// Lists everyone with a link in the table, connected or not, and does not clear out stale links
// first.
Task<std::vector<common::Uuid>> MeshCallSession::linked_users() {
  std::vector<common::Uuid> users;
  auto held = co_await peers->lock.lock();
  for (const auto& [user, link] : peers->table) users.push_back(user);
  co_return users;
}

}  // namespace tirna::core::calls
