// Voice notes apart from drawing: blocks, labels, the recording's limits and the feed's pace.

#include <gtest/gtest.h>

#include "chat/voice_note.hpp"
#include "chat/voice_row.hpp"
#include "tirna/core/audio/capture_sink.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui::chat_tests {
namespace {

using namespace std::chrono_literals;
using backend::BackendCommand;

TEST(VoiceNote, BlocksOf960WithAShorterLast) {
  // 1000 samples make one block of 960 and a last one of 40. Exactly 960 must not leave an empty
  // block behind, and no samples give no blocks.
  const struct {
    std::size_t samples, blocks, last;
  } cases[] = {{96000, 100, 960}, {1000, 2, 40}, {960, 1, 960}, {1, 1, 1}, {0, 0, 0}};
  for (const auto& c : cases) {
    std::vector<std::int16_t> samples(c.samples);
    // The remainder keeps the values inside 16 bits, and the counting makes a lost or swapped
    // block show when the blocks are joined again.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(i % 30000);
    const VoiceBlocks blocks = voice_blocks(samples);
    ASSERT_EQ(blocks.size(), c.blocks) << c.samples;
    // back() must not be called on an empty list, so the case without samples ends here.
    if (blocks.empty()) continue;
    EXPECT_EQ(blocks.back().size(), c.last) << c.samples;
    std::vector<std::int16_t> joined;
    for (const auto& b : blocks) joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_EQ(joined, samples);
  }
}

TEST(VoiceNote, TheRowLabelAndTheBar) {
  i18n::set_language("en");
  const struct {
    const char* name;
    const char* label;
  } labels[] = {
      {"Voice message (0:42).webm", "🎤 0:42"},  {"talk (1:00) (2:15).webm", "🎤 2:15"},
      {"note (final).webm", "Voice message"},     {"note.webm", "Voice message"},
      {"broken (1:00.webm", "Voice message"},     {"(1:00) after (x).webm", "Voice message"},
  };
  // The time comes from the last pair of brackets, hence 2:15 and not 1:00 for the name with two.
  // If that pair holds no time or is never closed, the plain label is used, even when an earlier
  // pair does hold one.
  for (const auto& c : labels) EXPECT_EQ(voice_row_label(c.name), c.label) << c.name;
  // The played share is held between 0 and 1, so the bar never grows past its width or below
  // nothing. No share at all counts as 0.
  EXPECT_FLOAT_EQ(voice_bar_played_width(1.4f), kVoiceBarWidth);
  EXPECT_FLOAT_EQ(voice_bar_played_width(-0.3f), 0);
  EXPECT_FLOAT_EQ(voice_bar_played_width(std::nullopt), 0);
  EXPECT_FLOAT_EQ(voice_bar_played_width(0.5f), kVoiceBarWidth / 2);
  EXPECT_EQ(recording_clock_label(0), "Recording 0:00");
  // Seconds are cut, not rounded: 65.7 becomes 65, which is 1 minute and 05 seconds.
  EXPECT_EQ(recording_clock_label(65.7f), "Recording 1:05");
  EXPECT_EQ(recording_clock_label(600), "Recording 10:00");
}

TEST(VoiceNote, TheFeedKeepsAheadOfTheSpeakerAndStopsWhenTold) {
  auto [queue, speaker] = core::audio::make_playback_queue();
  const VoiceBlocks blocks{std::vector<std::int16_t>(960, 1), std::vector<std::int16_t>(960, 2),
                           std::vector<std::int16_t>(40, 3)};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::chrono::milliseconds> asked;
  // The callback receives the time at which the next block is due and answers whether to stop.
  // This one notes the time and returns at once, so the test needs no real waiting.
  feed_voice_blocks(blocks, queue, start, [&](auto when) {
    asked.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(when - start));
    return false;
  });
  // A block is due 100 ms before its place in the sound, and each full block moves that place on
  // by 20 ms: 0 - 100, 20 - 100, 40 - 100.
  EXPECT_EQ(asked, (std::vector<std::chrono::milliseconds>{-100ms, -80ms, -60ms}));
  std::vector<std::int16_t> played(3000);
  // take() returns how many samples it wrote, and the buffer is cut to that: 960 + 960 + 40 =
  // 1960.
  played.resize(speaker.take(played));
  ASSERT_EQ(played.size(), 1960u);
  EXPECT_EQ(played[0], 1);
  EXPECT_EQ(played[960], 2);
  EXPECT_EQ(played[1959], 3);

  int waits = 0;
  // The callback is asked before a block is queued. It says stop on the second call, so just the
  // first block gets through.
  feed_voice_blocks(blocks, queue, start, [&](auto) { return ++waits == 2; });
  // The buffer was cut to 1960 above; it is made larger than all the blocks together again, so its
  // size cannot be what limits the count.
  played.assign(3000, 0);
  EXPECT_EQ(speaker.take(played), 960u);  // stopped before the second block
}

// A recording without a microphone: the test keeps the sending end of the channel and the state
// holds the receiving end. Frames sent by capture() wait in the channel until keep_recording or
// finish_recording takes them out, and the commands these two send are collected in `sent`.
class Recording : public ::testing::Test {
 protected:
  // A test may call this again to begin a fresh recording. Just the channel and the recording are
  // replaced; `sent`, `next` and the rest of the state carry over.
  void SetUp() override {
    i18n::set_language("en");
    auto [sender, receiver] = platform::async::make_channel<common::Bytes>();
    frames = std::move(sender);
    state.recording.emplace(VoiceRecording{nullptr, std::move(receiver), {}, started, recorded_in});
  }
  // `count` frames of 960 samples numbered on from the last.
  void capture(std::size_t count) {
    for (std::size_t f = 0; f < count; ++f) {
      std::array<std::int16_t, 960> frame;
      // `next` runs on across calls, so a sample's value gives its place in the whole recording.
      // The remainder keeps it inside 16 bits.
      for (auto& s : frame) s = std::int16_t(next++ % 20000);
      ASSERT_TRUE(frames->send(core::audio::frame_bytes(frame)));
    }
  }
  // The returned function holds `this`, so it must not outlive the fixture.
  CommandSender recorder() {
    return [this](BackendCommand c) { sent.push_back(std::move(c)); };
  }
  // Picks the voice messages out of everything sent so far, including what an earlier recording in
  // the same test sent.
  std::vector<BackendCommand::SendVoiceMessage> notes() const {
    std::vector<BackendCommand::SendVoiceMessage> out;
    for (const auto& c : sent)
      if (auto* note = std::get_if<BackendCommand::SendVoiceMessage>(&c.value)) out.push_back(*note);
    return out;
  }
  UiState state;
  MonoTime started = MonoTime(1000s);
  Uuid recorded_in = Uuid::random_v4();
  std::optional<platform::async::Sender<common::Bytes>> frames;
  std::size_t next = 0;
  std::vector<BackendCommand> sent;
};

TEST_F(Recording, ANoteOf24000SamplesIsSentWithTheLastOnesAndAShorterOneIsRefused) {
  capture(20);
  keep_recording(state, started + 1s, recorder());
  // 20 frames of 960 samples are 19,200, now moved from the channel into the recording.
  ASSERT_EQ(state.recording->samples.size(), 19200u);
  capture(5);  // still queued when Send is pressed: 24,000 in all
  finish_recording(state, recorder(), true);
  EXPECT_FALSE(state.recording);
  const auto sent_notes = notes();
  ASSERT_EQ(sent_notes.size(), 1u);
  EXPECT_EQ(sent_notes[0].conversation, recorded_in);
  ASSERT_EQ(sent_notes[0].samples.size(), 24000u);
  // The samples count up to 19,999 and start over, so the last one is 3,999. It is right only if
  // the five queued frames were added behind the kept ones.
  EXPECT_EQ(sent_notes[0].samples[23999], 23999 % 20000);
  EXPECT_TRUE(state.status.empty());

  SetUp();
  capture(24);
  // 24 frames wait in the channel, 23,040 samples. Putting 959 into the recording beforehand makes
  // 23,999, one fewer than the shortest note that is sent.
  state.recording->samples.resize(23999 - 23040);  // 23,999 in all
  finish_recording(state, recorder(), true);
  // The one note is still that of the first recording; the second added none.
  EXPECT_EQ(notes().size(), 1u);
  EXPECT_EQ(state.status, "the voice message is too short — not sent");
  EXPECT_TRUE(state.status_is_error);
  EXPECT_FALSE(state.recording);
}

TEST_F(Recording, CancelDropsTheNoteSilently) {
  // 48,000 samples are long enough to be sent, so it is the `false` below that drops them and not
  // their length.
  capture(50);
  finish_recording(state, recorder(), false);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(state.status.empty());
  EXPECT_FALSE(state.recording);
}

TEST_F(Recording, TheNoteGoesOnItsOwnOnceLongerThan600Seconds) {
  capture(30);
  // The limit goes by the clock since the start and not by the samples. At exactly 600 seconds the
  // recording goes on; one millisecond later it is sent without a button.
  keep_recording(state, started + 600s, recorder());
  EXPECT_TRUE(state.recording);
  EXPECT_TRUE(sent.empty());
  keep_recording(state, started + 600s + 1ms, recorder());
  EXPECT_FALSE(state.recording);
  ASSERT_EQ(notes().size(), 1u);
  // The 30 frames were taken in by the first call and must still be there when the second one
  // sends the note: 30 × 960 = 28,800.
  EXPECT_EQ(notes()[0].samples.size(), 28800u);
}

TEST_F(Recording, TheMicrophoneInAnotherConversationAsksFirst) {
  const Uuid here = Uuid::random_v4();
  // The running recording belongs to another conversation. The press just remembers where the new
  // one is wanted and leaves the old one untouched until the user has answered.
  press_record_button(state, here, started + 5s);
  EXPECT_EQ(state.recording_replace_for, here);
  ASSERT_TRUE(state.recording);
  EXPECT_EQ(state.recording->conversation, recorded_in);
}

TEST(VoicePlayback, ANoteStillDownloadingOrNotAFileIsNotPlayed) {
  i18n::set_language("en");
  UiState state;
  // The registry is empty, so it knows no downloaded copy of the note.
  state.files = std::make_shared<backend::FilesRegistry>();
  const Uuid chat = Uuid::random_v4();
  const common::Bytes key(32, 7);
  const auto note = core::new_file_ref(Uuid::random_v4(), key, "Voice message (0:02).webm", "audio/webm", 900,
                                       std::nullopt);
  toggle_voice_playback(state, chat, 4, core::encode_file_ref(note), MonoTime(1s));
  EXPECT_FALSE(state.voice_playback);
  EXPECT_EQ(state.status, "could not play the voice message: the voice message is still downloading — please wait");
  EXPECT_TRUE(state.status_is_error);

  // Cleared so that the second call's silence can be seen: a text that is no file reference is
  // passed over without an error.
  state.status.clear();
  toggle_voice_playback(state, chat, 5, "just a text", MonoTime(1s));
  EXPECT_FALSE(state.voice_playback);
  EXPECT_TRUE(state.status.empty());
}

}  // namespace
}  // namespace tirna::gui::chat_tests
