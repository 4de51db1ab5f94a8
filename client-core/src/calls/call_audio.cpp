/*
 * Runs the two audio loops of a call. The send loop takes captured frames from a queue, silences
 * them while muted, encodes them, seals them if the call has keys and awaits the write callback.
 * The mixer loop works on a 20 ms schedule: it pulls what each participant's playout has ready,
 * mixes it under the playback controls and queues the result for the device. start_call_audio
 * opens capture, playback and the encoder first and spawns the loops only when all three
 * succeeded, so a failed start leaves no loop running.
 */
#include "tirna/core/calls/call_audio.hpp"

#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <cstring>

#include "tirna/common/diagnostics.hpp"
#include "tirna/core/voice/opus_codec.hpp"
#include "tirna/crypto/sframe.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::core::calls {

namespace async = platform::async;
using async::Task;

namespace {

constexpr auto kMixPeriod = std::chrono::milliseconds(20);

// Treats the bytes as 16-bit samples in the machine's own byte order, so 1920 bytes give 960
// samples. Copying into a vector gives properly aligned storage, and the division drops an odd
// last byte.
float frame_level(common::ByteView frame) {
  std::vector<std::int16_t> samples(frame.size() / 2);
  std::memcpy(samples.data(), frame.data(), samples.size() * 2);
  return audio::rms_level(samples);
}

// One frame as it goes out: silence in its place while muted (so the track keeps its pace),
// encoded, sealed in a protected call. None when encoding or sealing failed (logged).
std::optional<common::Bytes> outgoing_payload(const AudioSendPath& send, voice::VoiceEncoder& encoder,
                                              crypto::SframeSender& sender, common::Bytes frame) {
  if (send.muted->load()) std::fill(frame.begin(), frame.end(), std::uint8_t{0});
  // Measured after the mute step, so a muted user's own level is that of silence.
  send.own_level(frame_level(frame));
  auto packet = voice::encode(encoder, frame);
  if (!packet) {
    common::write_diagnostic(send.encode_failed + packet.error().text());
    return std::nullopt;
  }
  if (!send.keys) return std::move(*packet);
  auto sealed = send.keys->seal(sender, *packet);
  if (!sealed) {
    common::write_diagnostic(send.seal_failed + sealed.error().text());
    return std::nullopt;
  }
  return std::move(*sealed);
}

// The one sender state lasts as long as the loop and is shared by all its seals. A frame that
// fails to encode or seal is skipped and the loop goes on; it ends when the queue yields nothing
// more. Each write is awaited before the next frame is taken, which keeps frames in capture order.
Task<void> audio_send_loop(audio::CaptureFrameQueue frames, voice::VoiceEncoder encoder, AudioSendPath send) {
  crypto::SframeSender sender;
  while (auto frame = co_await frames.receive()) {
    auto payload = outgoing_payload(send, encoder, sender, std::move(*frame));
    if (payload) co_await send.write(std::move(*payload));
  }
}

// One frame of every participant that has one at `due`, their levels reported.
audio::PendingAudio take_frames(const AudioMixPath& mix, std::chrono::steady_clock::time_point due) {
  audio::PendingAudio frames;
  // Only the pulling happens inside this scope. Levels are computed and reported afterwards from
  // the frames already taken out, so the callback does not run while the playouts are held.
  mix.mixer->with([&](auto& playouts) {
    for (auto& [user, playout] : playouts) {
      if (auto frame = playout.pull(due)) frames.emplace(user, std::move(*frame));
    }
  });
  for (const auto& [user, frame] : frames) mix.peer_level(user, audio::rms_level(frame));
  return frames;
}

}  // namespace

// Keeps a peak rather than the latest value: reports of 0.2, 0.5 and 0.3 leave 0.5 until the
// levels are taken and reset.
void raise_peer_level(Guarded<AudioLevels>& levels, const common::Uuid& user, float level) {
  levels.with([&](AudioLevels& current) {
    float& peak = current.peers[user];
    peak = std::max(peak, level);
  });
}

Task<void> mixer_tick(AudioMixPath mix, audio::PlaybackControls controls, audio::PlaybackSender playback,
                      std::function<void(common::ByteView)> tap) {
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    // Sleeping until a fixed due time keeps the work of a tick from adding to the period: if the
    // tick due at 100 ms ends at 103 ms, the next sleep is 17 ms.
    const auto wait = next - std::chrono::steady_clock::now();
    if (wait > wait.zero()) co_await async::sleep(wait);
    auto frames = take_frames(mix, next);
    // A whole tick missed is not caught up: the frames it would add stay in the device's queue as
    // delay for the rest of the call, while the jitter buffers give such delay back in silence.
    next = std::max(next + kMixPeriod, std::chrono::steady_clock::now());
    auto frame = audio::mix_frame(frames, controls);
    if (!frame) {
      // Without a mixed frame there is no send to report that the queue was closed, so it is asked
      // here; otherwise the loop would go on ticking after playback ended.
      if (playback.closed()) co_return;
      continue;
    }
    if (tap) tap(*frame);
    if (!playback.send(*frame)) co_return;
  }
}

// The settings are taken by reference and read up to the last spawn, so they must outlive the
// awaited call.
Task<common::Result<StartedAudio>> start_call_audio(const CallAudioSettings& settings, AudioSendPath send,
                                                    AudioMixPath mix, audio::PlaybackControls controls) {
  platform::audio::Host& host = settings.host ? *settings.host : platform::audio::portaudio_host();
  auto capture = audio::start_capture(host, settings.options);
  if (!capture) co_return std::unexpected(std::move(capture).error());
  auto [playback_sender, playback_receiver] = audio::make_playback_queue();
  auto playback = audio::start_playback(std::move(playback_receiver), host, settings.options);
  if (!playback) co_return std::unexpected(std::move(playback).error());
  auto encoder = voice::new_opus_encoder(kCallExpectedLossPercent);
  if (!encoder) co_return std::unexpected(std::move(encoder).error());

  const auto executor = co_await boost::asio::this_coro::executor;
  async::spawn(executor, audio_send_loop(std::move(capture->second), std::move(*encoder), std::move(send)));
  async::spawn(executor, mixer_tick(std::move(mix), std::move(controls), std::move(playback_sender), settings.playback_tap));
  co_return StartedAudio{std::move(capture->first), std::move(*playback)};
}

}  // namespace tirna::core::calls
