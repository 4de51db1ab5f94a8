/*
 * Drives the capture and playback streams against a fake host, from the choice of device to the
 * samples that come out. A typical test adds devices, opens a stream or starts a thread, and lets
 * device time pass with run_period. Captured frames are then read from the capture side, and
 * played ones are sent through the playback queue. The host's list of built formats shows which
 * way a device was opened, and its count of playing streams shows whether they were stopped.
 */
#include <gtest/gtest.h>

#include "audio_test_support.hpp"
#include "core_test_support.hpp"
#include "tirna/core/audio/capture_sink.hpp"
#include "tirna/core/audio/device_choice.hpp"
#include "tirna/core/audio/test_tone.hpp"

namespace tirna::core::audio {
namespace {

using namespace testing;
using core::testing::message;
using namespace std::chrono_literals;

// The format the echo-cancelled capture asks for; a device that cannot give it is opened through
// the plain input.
const StreamConfig kCallFormat{1, 48000, SampleFormat::I16};

class AudioStreams : public ::testing::Test {
 protected:
  // The selection is set through a free function and outlives the fixture, so a name left behind
  // could steer the device choice of the next test.
  ~AudioStreams() override { set_selected_devices(std::nullopt, std::nullopt); }

  FakeHost host_;
  platform::async::Runtime runtime_{1};
};

TEST_F(AudioStreams, TheMicrophoneIsTheEchoCancelledCaptureUnlessSwitchedOff) {
  // Both ranges hold 48 kHz and the stereo float one comes first, so the format that gets built
  // tells the two ways of opening apart.
  add_default(host_, fake_device("Headset", {{2, 8000, 96000, SampleFormat::F32}, {1, 48000, 48000, SampleFormat::I16}}));
  {
    auto [handle, frames] = core::testing::must(start_capture(host_, {}), "capture");
    EXPECT_EQ(host_.built(Direction::Input), (std::vector<StreamConfig>{kCallFormat}));
    // 40 ms at 48 kHz are 1920 samples, exactly the two frames of 960 read next.
    host_.run_period(40ms);
    EXPECT_TRUE(next_frame(runtime_, frames));
    EXPECT_TRUE(next_frame(runtime_, frames));
  }
  // Switched off, the plain input opens the first range holding 48 kHz on its own.
  auto [handle, frames] = core::testing::must(start_capture(host_, {.no_aec = true}), "capture without AEC");
  // The host's list keeps streams that are already closed, so the first capture's format still
  // stands before the new one.
  EXPECT_EQ(host_.built(Direction::Input), (std::vector<StreamConfig>{kCallFormat, {2, 48000, SampleFormat::F32}}));
}

TEST_F(AudioStreams, ACaptureThatCannotCancelEchoHandsItsSinkToThePlainInput) {
  // Only 44.1 kHz stereo float: the communications format is refused, the plain input opens the
  // device as it is and averages and resamples it.
  add_default(host_, fake_device("Old card", {{2, 44100, 44100, SampleFormat::F32}}));
  host_.set_near_end([](std::uint64_t, int channel) { return channel == 0 ? 0.5f : 0.25f; });
  // Recording has to begin before the capture starts, because the fallback is logged while the
  // device is being opened.
  core::testing::RecordedDiagnostics recorded;
  auto [handle, frames] = core::testing::must(start_capture(host_, {}), "capture");
  const std::string log = recorded.text();
  EXPECT_NE(log.find("[voice] запись с эхоподавлением не открылась (the fake device refuses this input configuration)"
                     " — пишу через fake"),
            std::string::npos)
      << log;
  // A refused configuration is not counted as built, so the failed attempt at 48 kHz leaves no
  // entry.
  EXPECT_EQ(host_.built(Direction::Input), (std::vector<StreamConfig>{{2, 44100, SampleFormat::F32}}));
  // Six periods of 441 samples make 2646 at 44.1 kHz, which become 2880 at 48 kHz: three full
  // frames.
  for (int i = 0; i < 6; ++i) host_.run_period(10ms);
  for (int f = 0; f < 3; ++f) {
    const auto frame = next_frame(runtime_, frames);
    ASSERT_TRUE(frame);
    const auto samples = to_samples(*frame);
    ASSERT_EQ(samples.size(), 960u);
    // (0.5 + 0.25) / 2 × 32767, truncated.
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == 12287; })) << "frame " << f;
  }
}

TEST_F(AudioStreams, ADeviceAt44kHzCompletesAFrameEverySecondCallback) {
  add_default(host_, fake_device("Old card", {{1, 44100, 44100, SampleFormat::I16}}));
  auto frames = std::make_shared<CaptureFrames>();
  auto stream = core::testing::must(open_input(host_, std::make_unique<CaptureSink>(frames)), "input");
  for (int callback = 1; callback <= 6; ++callback) {
    host_.run_period(10ms);  // 441 samples
    // Samples become available in whole frames only. After callback 3 there are 1440 resampled
    // samples, but 3 / 2 is 1 in integers, so 960 are expected.
    EXPECT_EQ(frames->frames.available(), (callback / 2) * voice::FRAME_SAMPLES) << "callback " << callback;
  }
}

TEST_F(AudioStreams, AChosenDeviceIsOpenedByItsExactNameElseTheDefault) {
  add_default(host_, call_device("Built-in"));
  host_.add_device(fake_device("USB headset", {{1, 16000, 16000, SampleFormat::I16}}));
  auto frames = std::make_shared<CaptureFrames>();
  set_selected_devices("USB headset", std::nullopt);
  { auto stream = core::testing::must(open_input(host_, std::make_unique<CaptureSink>(frames)), "chosen"); }
  // This name differs only in case, so it matches no device and the default at 48 kHz is opened.
  set_selected_devices("usb headset", std::nullopt);
  { auto stream = core::testing::must(open_input(host_, std::make_unique<CaptureSink>(frames)), "default"); }
  EXPECT_EQ(host_.built(Direction::Input),
            (std::vector<StreamConfig>{{1, 16000, SampleFormat::I16}, {1, 48000, SampleFormat::I16}}));
}

TEST_F(AudioStreams, AStereoFloatSpeakerPlaysEachSampleOnBothChannelsThenSilence) {
  add_default(host_, fake_device("Speakers", {{2, 48000, 48000, SampleFormat::F32}}));
  auto [sender, receiver] = make_playback_queue();
  auto stream = core::testing::must(open_output(host_, std::move(receiver)), "output");
  std::vector<float> played;
  // The buffer is copied inside the callback as interleaved floats, two for each frame.
  host_.observe_output([&](const StreamConfig&, const void* samples, std::size_t frames) {
    const auto* floats = static_cast<const float*>(samples);
    played.assign(floats, floats + 2 * frames);
  });
  ASSERT_TRUE(sender.send(to_bytes(std::vector<std::int16_t>{32767, -16000, 5})));
  host_.run_period(1ms);
  // 1 ms at 48 kHz is 48 frames, or 96 floats on two channels.
  ASSERT_EQ(played.size(), 96u);
  const float minus = static_cast<float>(-16000 / 32767.0);
  EXPECT_EQ(std::vector<float>(played.begin(), played.begin() + 8),
            (std::vector<float>{1.0f, 1.0f, minus, minus, static_cast<float>(5 / 32767.0), static_cast<float>(5 / 32767.0),
                                0.0f, 0.0f}));
  // The three queued samples fill 6 of the 96 floats; the queue is then empty and the other 90 are
  // silence.
  EXPECT_EQ(std::count(played.begin() + 6, played.end(), 0.0f), 90);
}

TEST_F(AudioStreams, WithoutDevicesTheThreadsReportTheOpenersErrors) {
  // With echo cancellation off the plain input is the only attempt, so its error comes back
  // unchanged.
  auto capture = start_capture(host_, {.no_aec = true});
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().text(), message("core-open-input-1"));
  auto [sender, receiver] = make_playback_queue();
  auto playback = start_playback(std::move(receiver), host_, {});
  ASSERT_FALSE(playback);
  EXPECT_EQ(playback.error().text(), message("core-open-output-1"));
  // The failed start has dropped the receiver, so the sender learns that nobody will play its
  // frames.
  EXPECT_TRUE(sender.closed());
}

TEST_F(AudioStreams, DeviceFaultsAreLoggedAndTheStreamsStay) {
  add_default(host_, call_device("Headset"));
  auto frames = std::make_shared<CaptureFrames>();
  auto input = core::testing::must(open_input(host_, std::make_unique<CaptureSink>(frames)), "input");
  auto [sender, receiver] = make_playback_queue();
  auto output = core::testing::must(open_output(host_, std::move(receiver)), "output");
  core::testing::RecordedDiagnostics recorded;
  host_.fail_streams("device unplugged");
  const std::string log = recorded.text();
  EXPECT_NE(log.find("[voice] ошибка устройства записи: device unplugged\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[voice] ошибка устройства воспроизведения: device unplugged\n"), std::string::npos) << log;
  // A device fault is only logged. Both streams still count as playing and stay until their owners
  // drop them.
  EXPECT_EQ(host_.playing(Direction::Input), 1u);
  EXPECT_EQ(host_.playing(Direction::Output), 1u);
}

TEST_F(AudioStreams, DroppingTheHandlesStopsTheThreadsAndTheirDevices) {
  add_default(host_, call_device("Headset"));
  auto [sender, receiver] = make_playback_queue();
  {
    // No audio ever arrives: the communications capture still sees its stop flag.
    auto capture = core::testing::must(start_capture(host_, {}), "capture");
    auto playback = core::testing::must(start_playback(std::move(receiver), host_, {}), "playback");
    // There is no wait before this check, so each start may return only once its device is
    // playing.
    EXPECT_EQ(host_.playing(Direction::Input), 1u);
    EXPECT_EQ(host_.playing(Direction::Output), 1u);
  }
  // These counts are also read without a wait: dropping a handle must not return before its thread
  // has closed the device.
  EXPECT_EQ(host_.playing(Direction::Input), 0u);
  EXPECT_EQ(host_.playing(Direction::Output), 0u);
  EXPECT_TRUE(sender.closed());
}

TEST_F(AudioStreams, TheTestToneReplacesBothDevices) {
  // The host has no devices at all here, so any attempt to open one would fail.
  auto [handle, frames] = core::testing::must(start_capture(host_, {.test_tone = true}), "tone");
  const auto frame = next_frame(runtime_, frames);
  ASSERT_TRUE(frame);
  const auto samples = to_samples(*frame);
  const auto expected = test_tone_frame(0);
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), expected.begin(), expected.end()));
  auto [sender, receiver] = make_playback_queue();
  auto playback = core::testing::must(start_playback(std::move(receiver), host_, {.test_tone = true}), "silent sink");
  // The silent sink takes frames as a real playback does, so the sending side needs no case of its
  // own.
  EXPECT_TRUE(sender.send(*frame));
  EXPECT_TRUE(host_.built(Direction::Input).empty());
  EXPECT_TRUE(host_.built(Direction::Output).empty());
  // Nobody takes the frames any more: the tone thread ends by itself, and dropping its handle
  // afterwards returns.
  { auto gone = std::move(frames); }
}

}  // namespace
}  // namespace tirna::core::audio
