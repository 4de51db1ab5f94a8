#pragma once
// The audio half of a call, shared by both call kinds: the microphone's 20 ms frames encoded,
// sealed in a protected call and handed to the call's writer (the media server's voice track, or
// every mesh link), and the mixer tick that takes one 20 ms frame of every participant's voice
// from its jitter buffer and mixes them into one playback frame every 20 ms.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/audio/audio_threads.hpp"
#include "tirna/core/audio/mixing.hpp"
#include "tirna/core/audio/playback_controls.hpp"
#include "tirna/core/audio/streams.hpp"
#include "tirna/core/audio/voice_playout.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/core/video/call_keys.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core::calls {

// How a call reaches its sound.
struct CallAudioSettings {
  audio::AudioOptions options = audio::AudioOptions::from_environment();
  platform::audio::Host* host = nullptr;  // none: the system's sound server
  // Sees every mixed frame on its way to the speaker (tests listen to what a participant hears).
  std::function<void(common::ByteView)> playback_tap;
};

// The capture and playback threads of a started call; dropping them stops both, which ends the
// send loop with the capture queue and the mixer tick with the playback queue.
struct StartedAudio {
  audio::AudioHandle capture;
  audio::AudioHandle playback;
};

// The loss the far side's decoder is told to expect, so that each packet carries the frame before
// it for in-band FEC.
inline constexpr int kCallExpectedLossPercent = 10;

// Every participant's received voice, by user id, behind the "mixer" lock.
using MixerInput = Guarded<std::unordered_map<common::Uuid, audio::VoicePlayout>>;

struct AudioLevels {
  std::unordered_map<common::Uuid, float> peers;
  float local = 0.0f;  // the microphone's peak
};

// Keeps the loudest level of each participant's frames between two readings of the levels.
void raise_peer_level(Guarded<AudioLevels>& levels, const common::Uuid& user, float level);

// What the mixer tick plays from, and where it reports the level of each participant's frame.
struct AudioMixPath {
  std::shared_ptr<MixerInput> mixer;
  std::function<void(const common::Uuid&, float)> peer_level;
};

struct AudioSendPath {
  std::shared_ptr<std::atomic<bool>> muted;
  std::shared_ptr<video::CallKeys> keys;  // present in a protected call
  std::function<void(float)> own_level;   // the level of every frame sent
  // Sends one payload (an Opus packet, sealed when protected); reports its own failures.
  std::function<platform::async::Task<void>(common::Bytes)> write;
  std::string encode_failed;  // diagnostic prefixes, "[sfu] …" or "[voice] …"
  std::string seal_failed;
};

// Opens the microphone and the speaker, makes the Opus encoder and the SFrame sender, and starts
// the send loop and the mixer tick on the current executor. Fails with the first error; what was
// started is stopped.
platform::async::Task<common::Result<StartedAudio>> start_call_audio(const CallAudioSettings& settings,
                                                                     AudioSendPath send, AudioMixPath mix,
                                                                     audio::PlaybackControls controls);

// Every 20 ms (the first tick at once; after a tick missed altogether the schedule starts anew),
// one frame of each participant at the tick's due time, mixed, to `tap` and then the playback
// queue; ends when the queue is closed.
platform::async::Task<void> mixer_tick(AudioMixPath mix, audio::PlaybackControls controls,
                                       audio::PlaybackSender playback, std::function<void(common::ByteView)> tap);

}  // namespace tirna::core::calls
