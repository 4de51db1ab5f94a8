// The PortAudio host on real devices: PortAudio through ALSA's pulse plugin to a PulseAudio
// server of the test's own with a null sink, whose monitor is the default recording device.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <semaphore>

#include "pulse_server.hpp"
#include "tirna/platform/audio/communications_stream.hpp"
#include "tirna/platform/audio/device.hpp"

namespace tirna::platform::audio {
namespace {

using namespace std::chrono_literals;

// Mono matters to Counter below, which writes one sample for each frame.
constexpr StreamConfig kFormat{1, 48000, SampleFormat::I16};

// Starts the shared server, or finds it running, before a test body makes its first
// portaudio_host() call, since PortAudio must find the environment already set.
class PulseAudioDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string failure;
    // Skipping in SetUp also keeps the test body from running, so a machine without PulseAudio
    // reports skips and not failures.
    if (testing::shared_pulse_server(failure) == nullptr) {
      GTEST_SKIP() << "no PulseAudio server could be started here: " << failure;
    }
  }
};

// Counts frames from a device thread and wakes the test once, when the goal is passed.
struct FrameCount {
  // The goal should be above zero: with 0 no call could find the total below it, and wait() would
  // run into its limit.
  explicit FrameCount(std::size_t goal) : goal(goal) {}
  void add(std::size_t frames) {
    const std::size_t before = total.fetch_add(frames);
    // fetch_add returns the total before this call, so exactly one call sees the goal crossed.
    // With a goal of 48000, a total of 47900 and 480 new frames release the semaphore; the next
    // call starts from 48380 and does not. A second release could push the binary semaphore past
    // its maximum of 1.
    if (before < goal && before + frames >= goal) reached.release();
  }
  // A goal reached before the wait leaves the semaphore released, so this returns at once. It uses
  // that release up: a second wait would time out.
  bool wait() { return reached.try_acquire_for(30s); }
  const std::size_t goal;
  std::atomic<std::size_t> total{0};
  std::binary_semaphore reached{0};
};

// Serves either direction and feeds a FrameCount it only refers to, so the count must outlive the
// stream that owns the handler. The tests declare the count before the stream, and locals are
// destroyed in reverse order.
class Counter final : public InputHandler, public OutputHandler {
 public:
  explicit Counter(FrameCount& count) : count_(count) {}
  void on_input(const void*, std::size_t frames) noexcept override { count_.add(frames); }
  void on_output(void* samples, std::size_t frames) noexcept override {
    auto* out = static_cast<std::int16_t*>(samples);
    // A ramp from 0 to 9900 in steps of 100 that restarts every 100 frames, 480 times a second at
    // 48 kHz, and at the start of each callback.
    for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<std::int16_t>((i % 100) * 100);
    count_.add(frames);
  }
  void on_error(std::string_view) noexcept override {}

 private:
  FrameCount& count_;
};

class Sink final : public SampleSink {
 public:
  void push(std::span<const std::int16_t> samples) noexcept override { received += samples.size(); }
  std::size_t received = 0;
};

TEST_F(PulseAudioDevices, ListsTheServersDevicesWithTheCallFormat) {
  Host& host = portaudio_host();
  for (Direction direction : {Direction::Input, Direction::Output}) {
    auto devices = host.devices(direction);
    ASSERT_TRUE(devices) << devices.error().text();
    std::vector<std::string> names;
    // A device whose name cannot be read still takes a place in the list, as "?".
    for (const auto& device : *devices) names.push_back(device->name().value_or("?"));
    EXPECT_NE(std::find(names.begin(), names.end(), "default"), names.end());
    auto fallback = host.default_device(direction);
    ASSERT_TRUE(fallback);
    auto configs = fallback->supported_configs(direction);
    ASSERT_TRUE(configs) << configs.error().text();
    // One range must meet every condition at once: mono from 44100 to 48000 in I16 passes, while a
    // stereo range at 48000 does not, even beside a mono one at another rate.
    EXPECT_TRUE(std::any_of(configs->begin(), configs->end(), [](const ConfigRange& range) {
      return range.channels == 1 && range.format == SampleFormat::I16 && range.min_rate <= 48000 && range.max_rate >= 48000;
    }));
  }
}

// A failed listing comes back as an empty list, which has_headset below sees as "not listed".
std::vector<std::string> output_names(Host& host) {
  std::vector<std::string> names;
  auto devices = host.devices(Direction::Output);
  if (devices) {
    for (const auto& device : *devices) names.push_back(device->name().value_or("?"));
  }
  return names;
}

TEST_F(PulseAudioDevices, ADevicePluggedInLaterIsListedAfterARescanWhileNoStreamRuns) {
  Host& host = portaudio_host();
  auto before = host.default_device(Direction::Output);
  ASSERT_TRUE(before);
  // Lists the devices anew on each call, so a changed answer comes from the host and not from a
  // copy kept here.
  const auto has_headset = [&] {
    const auto names = output_names(host);
    return std::find(names.begin(), names.end(), "headset") != names.end();
  };
  ASSERT_FALSE(has_headset());
  // The system learns of a new device: a PCM of its own in ALSA's configuration.
  const char* config = std::getenv("ALSA_CONFIG_PATH");
  ASSERT_NE(config, nullptr);
  // The temporary file object closes at the end of this statement, so the entry is on disk before
  // the next line asks for the devices.
  std::ofstream(config, std::ios::app) << "pcm.headset { type pulse }\n";
  EXPECT_FALSE(has_headset()) << "PortAudio read its devices when it started";

  FrameCount played(480);
  // The stream is built but not played: merely being open is enough to make the rescan below
  // refuse.
  auto stream = host.default_device(Direction::Output)->build_output_stream(kFormat, std::make_unique<Counter>(played));
  ASSERT_TRUE(stream) << stream.error().text();
  EXPECT_FALSE(host.rescan()) << "a running stream is not ended for a new list";
  EXPECT_FALSE(has_headset());
  // Destroys the stream, which is what lets the next rescan go ahead.
  stream->reset();

  EXPECT_TRUE(host.rescan());
  EXPECT_TRUE(has_headset());
  // A device listed before the restart builds nothing; a fresh one plays.
  EXPECT_FALSE(before->build_output_stream(kFormat, std::make_unique<Counter>(played)));
  // Asks the host for the default device again, because `before` belongs to the list that the
  // rescan replaced.
  auto again = host.default_device(Direction::Output)->build_output_stream(kFormat, std::make_unique<Counter>(played));
  ASSERT_TRUE(again) << again.error().text();
  ASSERT_TRUE((*again)->play());
  EXPECT_TRUE(played.wait());
}

TEST_F(PulseAudioDevices, RecordsAndPlaysASecond) {
  Host& host = portaudio_host();
  // 48000 frames at 48 kHz are one second in each direction.
  FrameCount recorded(48000), played(48000);
  auto input = host.default_device(Direction::Input)->build_input_stream(kFormat, std::make_unique<Counter>(recorded));
  ASSERT_TRUE(input) << input.error().text();
  auto output = host.default_device(Direction::Output)->build_output_stream(kFormat, std::make_unique<Counter>(played));
  ASSERT_TRUE(output) << output.error().text();
  // Both streams are started before either is waited for, so recording and playing overlap.
  ASSERT_TRUE((*input)->play());
  ASSERT_TRUE((*output)->play());
  EXPECT_TRUE(recorded.wait());
  EXPECT_TRUE(played.wait());
  EXPECT_GT((*output)->latency(), 0.0);
}

TEST_F(PulseAudioDevices, TheCommunicationsCaptureDeliversASecond) {
  auto stream = CommunicationsStream::open(portaudio_host(), std::nullopt);
  ASSERT_TRUE(stream) << stream.error().text();
  EXPECT_TRUE((*stream)->echo_cancellation_on());
  Sink sink;
  // The loop ends with a second of samples or at this deadline, so a capture that delivers nothing
  // fails the check after it and does not hang the test.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (sink.received < 48000 && std::chrono::steady_clock::now() < deadline) (*stream)->process(sink, 100ms);
  EXPECT_GE(sink.received, 48000u);
}

}  // namespace
}  // namespace tirna::platform::audio
