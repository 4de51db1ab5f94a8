#include "tirna/core/audio/voice_playout.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "tirna/common/diagnostics.hpp"
#include "tirna/core/audio/mixing.hpp"

namespace tirna::core::audio {
namespace {

// The second to fifth concealed frames in a row fade out; from the sixth on the gap is quiet.
constexpr int kFadeFrames = 4;
// A frame below this level (about -54 dBFS) is silence, which may be dropped to give delay back.
constexpr float kSilenceLevel = 64;

// Scales the frame by a gain going evenly from `from` to `to` across it.
void ramp(std::vector<std::int16_t>& frame, float from, float to) {
  const float step = (to - from) / static_cast<float>(frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const float gain = from + step * static_cast<float>(i + 1);
    frame[i] = static_cast<std::int16_t>(std::lround(static_cast<float>(frame[i]) * gain));
  }
}

}  // namespace

common::Result<VoicePlayout> VoicePlayout::create(std::string decode_failed) {
  auto decoder = voice::new_opus_decoder();
  if (!decoder) return std::unexpected(std::move(decoder).error());
  return VoicePlayout(std::move(*decoder), std::move(decode_failed));
}

std::optional<std::vector<std::int16_t>> VoicePlayout::decoded(common::Result<std::vector<std::int16_t>> samples) {
  if (!samples) {
    common::write_diagnostic(decode_failed_ + samples.error().text());
    return std::nullopt;
  }
  // One frame per tick, whatever length a packet decodes to.
  samples->resize(voice::FRAME_SAMPLES, 0);
  return std::move(*samples);
}

std::vector<std::int16_t> VoicePlayout::heard(std::vector<std::int16_t> frame) {
  if (gain_ < 1.0f) ramp(frame, gain_, 1.0f);
  gain_ = 1.0f;
  concealed_in_a_row_ = 0;
  return frame;
}

std::optional<std::vector<std::int16_t>> VoicePlayout::conceal() {
  ++counts_.concealed;
  ++concealed_in_a_row_;
  if (concealed_in_a_row_ > kFadeFrames + 1) {
    gain_ = 0.0f;
    return std::nullopt;
  }
  auto frame = decoded(voice::decode_opus_frame(decoder_, {})).value_or(std::vector<std::int16_t>(voice::FRAME_SAMPLES, 0));
  const float to = std::max(0.0f, 1.0f - static_cast<float>(concealed_in_a_row_ - 1) / kFadeFrames);
  ramp(frame, gain_, to);
  gain_ = to;
  return frame;
}

std::optional<std::vector<std::int16_t>> VoicePlayout::pull(Clock::time_point now) {
  for (bool may_drop = true;; may_drop = false) {
    auto step = buffer_.next(now);
    if (std::holds_alternative<JitterBuffer::Rest>(step)) return std::nullopt;
    if (std::holds_alternative<JitterBuffer::Conceal>(step)) return conceal();
    if (auto* recover = std::get_if<JitterBuffer::Recover>(&step)) {
      auto frame = decoded(voice::decode_fec(decoder_, recover->next_packet));
      if (!frame) return conceal();
      ++counts_.recovered;
      return heard(std::move(*frame));
    }
    auto& play = std::get<JitterBuffer::Play>(step);
    auto frame = decoded(voice::decode_opus_frame(decoder_, play.packet));
    if (!frame) return conceal();
    if (may_drop && play.surplus && rms_level(*frame) < kSilenceLevel) {
      ++counts_.drained;  // the next frame, whose packet is here, plays in its place
      continue;
    }
    ++counts_.played;
    return heard(std::move(*frame));
  }
}

}  // namespace tirna::core::audio
