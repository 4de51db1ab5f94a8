#include <gtest/gtest.h>

#include "tirna/testing/allocation_watch.hpp"
#include "audio_test_support.hpp"
#include "core_test_support.hpp"

namespace tirna::core::audio {
namespace {

using namespace testing;
using namespace std::chrono_literals;

TEST(DeviceCallbacks, NeverAllocate) {
  struct Case {
    const char* what;
    FakeDeviceSpec device;
    AudioOptions options;
  };
  // The echo-cancelled capture and the plain input with conversion and resampling, each beside
  // a playback that resamples or not and feeds the echo reference.
  const std::vector<Case> cases = {
      {"communications capture", call_device("Headset"), {}},
      {"plain input at 44.1 kHz stereo", fake_device("Card", {{2, 44100, 44100, SampleFormat::F32}}), {.no_aec = true}},
      {"plain input at 16 kHz", fake_device("Card", {{1, 16000, 16000, SampleFormat::U16}}), {.no_aec = true}},
  };
  for (const auto& c : cases) {
    FakeHost host;
    add_default(host, c.device);
    host.set_near_end([](std::uint64_t frame, int) { return static_cast<float>(frame % 100) / 200.0f; });
    auto [sender, receiver] = make_playback_queue();
    auto playback = core::testing::must(start_playback(std::move(receiver), host, c.options), "playback");
    auto capture = core::testing::must(start_capture(host, c.options), "capture");
    // Warm up: the first buffers of every path, then steady calls with and without queued audio.
    host.run_period(30ms);
    const std::vector<std::int16_t> frame(960, 1000);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(sender.send(to_bytes(frame)));
    const std::size_t allocations = tirna::testing::count_allocations([&] {
      for (int period = 0; period < 50; ++period) host.run_period(period % 3 == 0 ? 7ms : 20ms);
      host.run_period(250ms);
    });
    EXPECT_EQ(allocations, 0u) << c.what;
  }
}

}  // namespace
}  // namespace tirna::core::audio
