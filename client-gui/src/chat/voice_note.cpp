/*
 * Records voice notes and plays them back, keeping everything in state.recording and
 * state.voice_playback, which are empty when nothing runs. A recording begins in start_recording,
 * is drained and limited in length by keep_recording, and ends in finish_recording, which sends or
 * drops the samples. Playback goes from the message text to its attachment, the downloaded file,
 * decoded samples and a VoicePlayer. Resetting either optional is what stops the device, through
 * the handle inside it.
 */
#include "chat/voice_note.hpp"

#include <algorithm>

#include "tirna/backend/media/file_attachment.hpp"
#include "tirna/backend/media/read_file.hpp"
#include "tirna/core/voice/voice_note.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {

namespace {

using Seconds = std::chrono::duration<float>;

void set_playback_error(UiState& state, std::string_view error) {
  set_status(state, i18n::format_message(i18n::current_language(), "gui-app-render-chat-52", {{"e", std::string(error)}}),
             true);
}

// The note's samples, or the text of why it cannot be played.
common::Result<std::vector<std::int16_t>> note_samples(const UiState& state, const core::FileRef& file) {
  // A missing file store and a file not yet downloaded give the same error text.
  const auto local = state.files ? state.files->downloaded_file_path(file) : std::nullopt;
  if (!local) return common::fail(std::string(i18n::tr("gui-app-start-voice-playback-1")));
  auto bytes = backend::read_whole_file(*local);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return core::voice::decode_voice(*bytes);
}

void start_voice_playback(UiState& state, const Uuid& conversation, std::int64_t message_id, std::string_view text,
                          MonoTime now) {
  const auto attachment = backend::file_ref_of_message(text);
  // A message without an attachment is passed over silently, with no status text.
  if (!attachment) return;
  auto samples = note_samples(state, attachment->file_ref);
  if (!samples) return set_playback_error(state, samples.error().text());
  // Samples over rate gives seconds: 96,000 samples at 48 kHz last 2 s. voice_progress and
  // keep_voice_playback both measure against this value.
  const float duration = float(samples->size()) / float(core::voice::SAMPLE_RATE);
  auto player = VoicePlayer::start(voice_blocks(*samples));
  if (!player) return set_playback_error(state, player.error().text());
  state.voice_playback.reset();
  state.voice_playback.emplace(VoicePlayback{std::move(*player), now, conversation, message_id, duration});
}

}  // namespace

VoiceBlocks voice_blocks(std::span<const std::int16_t> samples) {
  VoiceBlocks blocks;
  // Rounds up so that a partial last block is counted: 2,000 samples give 3 blocks, of 960, 960
  // and 80. No samples give no blocks.
  blocks.reserve((samples.size() + kVoiceBlockSamples - 1) / kVoiceBlockSamples);
  for (std::size_t at = 0; at < samples.size(); at += kVoiceBlockSamples) {
    const auto block = samples.subspan(at, std::min(kVoiceBlockSamples, samples.size() - at));
    blocks.emplace_back(block.begin(), block.end());
  }
  return blocks;
}

std::string voice_row_label(std::string_view file_name) {
  // The search starts from the last opening bracket, and the colon check tells a length from other
  // bracketed text. "note (1) (0:07).ogg" gives "0:07", while "note (1).ogg" falls through to the
  // general label.
  const auto open = file_name.rfind('(');
  if (open != std::string_view::npos) {
    const auto close = file_name.find(')', open);
    if (close != std::string_view::npos) {
      const auto inside = file_name.substr(open + 1, close - open - 1);
      if (inside.find(':') != std::string_view::npos) return "🎤 " + std::string(inside);
    }
  }
  return std::string(i18n::tr("gui-app-render-voice-row-3"));
}

void start_recording(UiState& state, const Uuid& conversation, MonoTime now) {
  // Playback stops before the microphone opens, and stays stopped even when opening it fails.
  state.voice_playback.reset();
  auto capture = core::audio::start_capture();
  if (!capture) {
    set_status(state,
               i18n::format_message(i18n::current_language(), "gui-app-render-chat-48", {{"e", capture.error().text()}}),
               true);
    return;
  }
  // The earlier recording is dropped only now that the new capture has started, so a failure above
  // leaves it running.
  state.recording.reset();
  state.recording.emplace(VoiceRecording{std::make_unique<core::audio::AudioHandle>(std::move(capture->first)),
                                         std::move(capture->second), {}, now, conversation});
}

void press_record_button(UiState& state, const Uuid& conversation, MonoTime now) {
  if (state.recording && state.recording->conversation != conversation)
    state.recording_replace_for = conversation;
  else
    start_recording(state, conversation, now);
}

std::string recording_clock_label(float seconds) {
  // Negative input is raised to 0 before the cast, since a negative float has no valid unsigned
  // value. Fractions are cut off: 75.9 becomes 75, shown as minute 1 and second 15.
  const auto whole = static_cast<std::uint64_t>(std::max(0.0f, seconds));
  const std::uint64_t rest = whole % 60;
  return i18n::format_message(i18n::current_language(), "gui-app-render-chat-40",
                              {{"secs", std::to_string(whole / 60)},
                               {"secs2", (rest < 10 ? "0" : "") + std::to_string(rest)}});
}

void take_captured_samples(VoiceRecording& recording) {
  // Empties the queue without waiting. Frames are 16-bit samples with the low byte first, so 0x34
  // 0x12 becomes 0x1234; an odd byte at the end of a frame is ignored.
  while (auto frame = recording.frames.try_receive())
    for (std::size_t at = 0; at + 1 < frame->size(); at += 2)
      recording.samples.push_back(std::int16_t(std::uint16_t((*frame)[at] | ((*frame)[at + 1] << 8))));
}

void finish_recording(UiState& state, const CommandSender& send, bool send_note) {
  if (!state.recording) return;
  // The recording is moved out and the state cleared first, so every way out of here leaves no
  // recording behind.
  VoiceRecording recording = std::move(*state.recording);
  state.recording.reset();
  // The capture thread ends first, so every frame it made is on the queue.
  recording.capture.reset();
  take_captured_samples(recording);
  if (!send_note) return;
  if (recording.samples.size() < kShortestVoiceNote) {
    set_status(state, std::string(i18n::tr("gui-app-finish-recording-1")), true);
    return;
  }
  send(backend::BackendCommand::SendVoiceMessage{recording.conversation, std::move(recording.samples)});
}

void keep_recording(UiState& state, MonoTime now, const CommandSender& send) {
  if (!state.recording) return;
  take_captured_samples(*state.recording);
  // This comes last because finish_recording clears state.recording. The start time is the
  // measure, not the number of samples received.
  if (now - state.recording->started > kLongestRecording) finish_recording(state, send, true);
}

void toggle_voice_playback(UiState& state, const Uuid& conversation, std::int64_t message_id, std::string_view text,
                           MonoTime now) {
  // Worked out before the reset, which clears the fields compared here. Without it a click on the
  // playing note would start it again instead of stopping it.
  const bool this_one = state.voice_playback && state.voice_playback->conversation == conversation &&
                        state.voice_playback->message_id == message_id;
  state.voice_playback.reset();
  if (!this_one) start_voice_playback(state, conversation, message_id, text, now);
}

void keep_voice_playback(UiState& state, MonoTime now) {
  if (!state.voice_playback) return;
  const auto length = std::chrono::duration_cast<MonoTime::duration>(Seconds(state.voice_playback->duration));
  // A 2 s note is released once more than 2.3 s have passed. The reset destroys the player, which
  // joins its feeder thread.
  if (now - state.voice_playback->started > length + kPlaybackTail) state.voice_playback.reset();
}

std::optional<float> voice_progress(const UiState& state, const Uuid& conversation, std::int64_t message_id,
                                    MonoTime now) {
  const auto& playback = state.voice_playback;
  if (!playback || playback->conversation != conversation || playback->message_id != message_id) return std::nullopt;
  // The floor of 0.01 s avoids dividing by zero for an empty note. During the tail the result
  // passes 1: a 2 s note gives 1.1 after 2.2 s.
  return Seconds(now - playback->started).count() / std::max(playback->duration, 0.01f);
}

}  // namespace tirna::gui
