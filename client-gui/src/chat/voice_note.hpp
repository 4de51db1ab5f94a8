#pragma once
// Voice notes in the window: recording one for a conversation (started by the composer's 🎤,
// kept up by the main frame every frame, sent or thrown away by the recording row) and playing a
// received or sent one from its bubble.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chat/voice_player.hpp"
#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

inline constexpr std::size_t kVoiceBlockSamples = 960;    // 20 ms at 48 kHz
inline constexpr std::size_t kShortestVoiceNote = 24000;  // half a second
inline constexpr std::chrono::seconds kLongestRecording{600};
// A finished note is let go this long after its end, so the speaker plays its last blocks.
inline constexpr std::chrono::milliseconds kPlaybackTail{300};

// The note in blocks of 960 samples, the last one shorter when the count is not a multiple.
VoiceBlocks voice_blocks(std::span<const std::int16_t> samples);

// "🎤 m:ss" read from the last bracketed part of a recorded note's file name, else "Voice message".
std::string voice_row_label(std::string_view file_name);

// Starts the microphone for `conversation`, stopping a note that plays; a recording of another
// conversation is dropped unsent. A failure goes to the status line.
void start_recording(UiState& state, const Uuid& conversation, MonoTime now);

// The composer's 🎤: records here at once, or, while a recording of another conversation runs,
// asks first (`recording_replace_for`).
void press_record_button(UiState& state, const Uuid& conversation, MonoTime now);

// "Recording m:ss" for the seconds recorded so far.
std::string recording_clock_label(float seconds);

// Moves what the microphone captured since the last call into the recording.
void take_captured_samples(VoiceRecording& recording);

// Ends the recording: with `send`, a note of more than 23,999 samples goes to the backend and a
// shorter one is refused on the status line; without, it is dropped.
void finish_recording(UiState& state, const CommandSender& send, bool send_note);

// Each frame while recording: the captured samples taken in, and the note sent once it is longer
// than 600 s.
void keep_recording(UiState& state, MonoTime now, const CommandSender& send);

// The bubble's play/pause: stops this message's note when it plays, else stops any other and
// starts this one.
void toggle_voice_playback(UiState& state, const Uuid& conversation, std::int64_t message_id, std::string_view text,
                           MonoTime now);

// Each frame while a note plays: it is let go once its duration and the tail have passed.
void keep_voice_playback(UiState& state, MonoTime now);

// The playing note's position as a fraction (unclamped), none unless this message plays.
std::optional<float> voice_progress(const UiState& state, const Uuid& conversation, std::int64_t message_id,
                                    MonoTime now);

}  // namespace tirna::gui
