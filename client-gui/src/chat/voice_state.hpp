#pragma once
// What the window keeps of the voice note being recorded and the one being played.

#include <cstdint>
#include <memory>
#include <vector>

#include "chat/voice_player.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/audio/audio_threads.hpp"
#include "tirna/platform/ui/clock.hpp"

namespace tirna::gui {

struct VoiceRecording {
  std::unique_ptr<core::audio::AudioHandle> capture;  // dropping it stops the microphone
  core::audio::CaptureFrameQueue frames;
  std::vector<std::int16_t> samples;  // 48 kHz mono, gathered so far
  platform::ui::MonoTime started;
  common::Uuid conversation;
};

struct VoicePlayback {
  std::unique_ptr<VoicePlayer> player;  // dropping it stops the sound
  platform::ui::MonoTime started;
  common::Uuid conversation;
  std::int64_t message_id = 0;
  float duration = 0;  // seconds
};

}  // namespace tirna::gui
