#pragma once
// The direct links of a mesh call: inviting and accepting participants, the capacity rule, the
// link table with one receive loop per link, the choice the room makes on an invitation, and
// call signals sent as conversation messages.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/calls/call_audio.hpp"
#include "tirna/core/calls/peer_link.hpp"
#include "tirna/core/calls/sfu_session.hpp"
#include "tirna/core/calls/voice_receive.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/crypto/signaling.hpp"
#include "tirna/platform/async/mutex.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core::calls {

// Participants of one mesh call, the local user included.
inline constexpr std::size_t MAX_MESH_PARTICIPANTS = 4;
inline constexpr auto kMeshGatherLimit = std::chrono::seconds(15);
// A link still not connected this long after it was made is given up, so one lost invitation or
// answer cannot keep two participants from linking again.
inline constexpr auto kPendingLinkLimit = std::chrono::seconds(20);

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Sends one call signal to the call's conversation; failures are reported, never returned.
using SignalSender = std::function<platform::async::Task<void>(crypto::CallSignal)>;

class MeshCallSession {
 public:
  MeshCallSession(common::Uuid call_id, common::Uuid conversation_id, common::Uuid user_id, std::optional<TurnConfig> turn,
                  std::optional<CallMediaKey> key, CallNetwork network,
                  MonotonicClock clock = [] { return std::chrono::steady_clock::now(); });

  std::optional<TurnConfig> turn;
  common::Uuid call_id;
  common::Uuid conversation_id;
  common::Uuid user_id;
  CallNetwork network;
  MonotonicClock clock;

  struct Links {
    platform::async::Mutex lock;
    std::unordered_map<common::Uuid, std::shared_ptr<PeerLink>> table;  // under `lock`
  };
  std::shared_ptr<Links> peers = std::make_shared<Links>();
  std::shared_ptr<MixerInput> mixer = std::make_shared<MixerInput>();
  std::shared_ptr<Guarded<AudioLevels>> levels = std::make_shared<Guarded<AudioLevels>>();
  std::shared_ptr<Guarded<LastHeard>> last_heard = std::make_shared<Guarded<LastHeard>>();
  std::shared_ptr<std::atomic<bool>> muted = std::make_shared<std::atomic<bool>>(false);
  audio::PlaybackControls controls = {};
  std::shared_ptr<video::CallKeys> keys;  // present exactly when a media key was given

  // Registers a finished link (replacing, without closing, an earlier one of the peer) and starts
  // its receive loop.
  platform::async::Task<void> add_peer(common::Uuid peer, PeerLink link);
  // Whether the table holds a link of the peer; links given up after kPendingLinkLimit are
  // closed and left out first.
  platform::async::Task<bool> has_peer(common::Uuid peer);
  // The link's `connected` flag; false without a link.
  platform::async::Task<bool> link_state(common::Uuid peer);
  // The link of the peer, if any.
  platform::async::Task<std::shared_ptr<PeerLink>> link_of(common::Uuid peer);
  // Takes every link out of the table and closes each, one after another (leaving the call).
  platform::async::Task<void> close_all();

  // The room's shared controls in place of the session's own.
  void set_mute_flag(std::shared_ptr<std::atomic<bool>> flag) { muted = std::move(flag); }
  void set_playback_controls(audio::PlaybackControls room_controls) { controls = std::move(room_controls); }
  // The microphone and speaker, the send loop writing every frame to every link, the mixer tick.
  platform::async::Task<common::Result<StartedAudio>> start(const CallAudioSettings& settings);
  // A new epoch key for sending and receiving; nothing in an unprotected call.
  void set_key(const CallMediaKey& key);
  // The peaks since the last call, reset.
  AudioLevels take_levels();
  // The participants whose voice arrived less than 3 s before `now`.
  std::vector<common::Uuid> recent_speakers(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  // The users of the link table, in its order.
  platform::async::Task<std::vector<common::Uuid>> linked_users();
};

// Fails with "core-check-capacity-1" when links to MAX_MESH_PARTICIPANTS - 1 others than `peer`
// exist already.
platform::async::Task<common::Result<void>> check_capacity(MeshCallSession& mesh, common::Uuid peer);

// Makes a link, offers, waits for gathering (15 s), registers the link and sends the Invite;
// a failure is written as "[room] не смог пригласить …" and nothing is sent.
platform::async::Task<void> invite_peer(const SignalSender& send, MeshCallSession& mesh, common::Uuid peer);

// The answer's SDP to the peer's offer (bare or JSON), with the link registered.
platform::async::Task<common::Result<std::string>> accept_invite(MeshCallSession& mesh, common::Uuid peer,
                                                                 std::string offer);

enum class InviteChoice { accept, replace, ignore };

// What the room does with an Invite from `from`: accept it without a link; with a link still
// being set up (both invited at once) only the larger user id replaces it, the smaller ignores
// the invitation; a connected link is replaced unless the offer carries video.
platform::async::Task<InviteChoice> choose_for_invite(MeshCallSession& mesh, common::Uuid from, std::string_view offer);

// The call envelope of `signal` sent to the conversation like any message; a failure is written
// as "[room] сигнал не отправился: …".
platform::async::Task<void> send_signal(Session& session, common::Uuid conversation_id, crypto::CallSignal signal);

// send_signal to one conversation.
SignalSender conversation_signals(Session& session, common::Uuid conversation_id);

}  // namespace tirna::core::calls
