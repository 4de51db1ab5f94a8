// A call's capture and playback threads on real devices: PortAudio through ALSA's pulse plugin to
// a PulseAudio server of the test's own, whose null sink plays in real time and whose monitor
// records what it plays.

#include <gtest/gtest.h>

#include "audio_test_support.hpp"
#include "core_test_support.hpp"
#include "pulse_server.hpp"
#include "tirna/core/audio/device_choice.hpp"
#include "tirna/core/audio/test_tone.hpp"

namespace tirna::core::audio {
namespace {

using namespace testing;

class PulseAudioCall : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string failure;
    if (platform::audio::testing::shared_pulse_server(failure) == nullptr) {
      GTEST_SKIP() << "no PulseAudio server could be started here: " << failure;
    }
  }
};

TEST_F(PulseAudioCall, CapturesAndPlaysASecondThroughTheDefaultDevices) {
  auto& host = platform::audio::portaudio_host();
  // ALSA's "default" is the host's default device, which the settings offer as their own entry.
  EXPECT_EQ(input_device_names(host), std::vector<std::string>{"pulse"});
  platform::async::Runtime runtime(1);
  auto [sender, receiver] = make_playback_queue();
  auto playback = core::testing::must(start_playback(std::move(receiver), host, {}), "playback");
  auto [capture, frames] = core::testing::must(start_capture(host, {}), "capture");
  const auto tone = test_tone_frame(0);
  for (int f = 0; f < 50; ++f) {
    // The tone played is what the null sink's monitor records.
    ASSERT_TRUE(sender.send(to_bytes(tone)));
    const auto frame = next_frame(runtime, frames);
    ASSERT_TRUE(frame) << "frame " << f;
    EXPECT_EQ(frame->size(), voice::FRAME_BYTES);
  }
}

}  // namespace
}  // namespace tirna::core::audio
