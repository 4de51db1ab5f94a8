/*
 * Removes the loudspeaker's echo from microphone audio with WebRTC's audio processing module, in
 * mono blocks of kBlockSamples 16-bit samples. create() configures the module or returns the first
 * error it meets. After that, far-end blocks go through analyze_far_end() so that the module knows
 * what was played before process() looks for it in a captured block and rewrites that block in
 * place. Both calls convert through one shared float buffer, so they must not overlap on the same
 * object.
 */
#include "tirna/platform/audio/echo_canceller.hpp"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace tirna::platform::audio {

struct EchoCanceller::Impl {
  std::unique_ptr<webrtc::AudioProcessing> apm;
  webrtc::StreamConfig config{kRate, 1};
  std::array<float, kBlockSamples> buffer{};
};

namespace {

common::Error apm_failure(const char* call, int code) {
  return common::Error(std::string("webrtc-audio-processing ") + call + ": " + std::to_string(code));
}

// Scales to the float range the module works in: -32768 becomes -1.0 and 16384 becomes 0.5.
void to_float(std::span<const std::int16_t, EchoCanceller::kBlockSamples> in, std::array<float, EchoCanceller::kBlockSamples>& out) {
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = static_cast<float>(in[i]) / 32768.0f;
}

}  // namespace

EchoCanceller::EchoCanceller(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The special members are defined here, where Impl is a complete type; unique_ptr needs that to
// delete it.
EchoCanceller::EchoCanceller(EchoCanceller&&) noexcept = default;
EchoCanceller& EchoCanceller::operator=(EchoCanceller&&) noexcept = default;
EchoCanceller::~EchoCanceller() = default;

common::Result<EchoCanceller> EchoCanceller::create() {
  webrtc::Config config;
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  auto impl = std::make_unique<Impl>();
  impl->apm.reset(webrtc::AudioProcessing::Create(config));
  if (!impl->apm) return common::fail("webrtc-audio-processing: the audio processing module was not created");
  using Apm = webrtc::AudioProcessing;
  if (int code = impl->apm->Initialize(kRate, kRate, kRate, Apm::kMono, Apm::kMono, Apm::kMono); code != Apm::kNoError) {
    return common::fail(apm_failure("Initialize", code));
  }
  webrtc::EchoCancellation* aec = impl->apm->echo_cancellation();
  // With drift compensation on, the module would expect a drift figure before each captured block,
  // and process() gives none.
  if (int code = aec->enable_drift_compensation(false); code != Apm::kNoError) {
    return common::fail(apm_failure("enable_drift_compensation", code));
  }
  // The linear filter removes the echo by itself (over 20 dB); the lowest residual suppression
  // keeps the near end's speech when both sides talk at once.
  if (int code = aec->set_suppression_level(webrtc::EchoCancellation::kLowSuppression); code != Apm::kNoError) {
    return common::fail(apm_failure("set_suppression_level", code));
  }
  if (int code = aec->Enable(true); code != Apm::kNoError) return common::fail(apm_failure("Enable", code));
  return EchoCanceller(std::move(impl));
}

void EchoCanceller::analyze_far_end(std::span<const std::int16_t, kBlockSamples> block) noexcept {
  to_float(block, impl_->buffer);
  const float* source[1] = {impl_->buffer.data()};
  float* destination[1] = {impl_->buffer.data()};
  // A refused far-end block only weakens the cancellation of the blocks after it.
  impl_->apm->ProcessReverseStream(source, impl_->config, impl_->config, destination);
}

common::Result<void> EchoCanceller::process(std::span<std::int16_t, kBlockSamples> block, int delay_ms) {
  to_float(block, impl_->buffer);
  // A delay outside the module's range is clamped by it and reported as a warning only.
  impl_->apm->set_stream_delay_ms(std::clamp(delay_ms, 0, 500));
  const float* source[1] = {impl_->buffer.data()};
  float* destination[1] = {impl_->buffer.data()};
  // On failure the block has not been written to yet, so the caller still holds the audio as
  // captured.
  if (int code = impl_->apm->ProcessStream(source, impl_->config, impl_->config, destination);
      code != webrtc::AudioProcessing::kNoError) {
    return common::fail(apm_failure("ProcessStream", code));
  }
  for (std::size_t i = 0; i < block.size(); ++i) {
    // clamp lets NaN through, and converting NaN to an integer is undefined, so it becomes
    // silence. The upper limit matters at full scale: 1.0 scales to 32768, one more than int16_t
    // holds, and is stored as 32767.
    const float scaled = std::isnan(impl_->buffer[i]) ? 0.0f : impl_->buffer[i] * 32768.0f;
    block[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
  }
  return {};
}

bool EchoCanceller::enabled() const noexcept { return impl_->apm->echo_cancellation()->is_enabled(); }

}  // namespace tirna::platform::audio
