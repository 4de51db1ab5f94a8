/*
 * Checks how a stream configuration and a device are chosen, using a fake host in place of real
 * hardware. Configurations are picked from the ranges a device offers, with 48 kHz preferred and
 * unplayable formats passed over. Devices are matched by name with a fallback, listed by name
 * without repeats, and remembered as a selected pair. That pair outlives a single test, so the
 * test that sets it also clears it.
 */
#include <gtest/gtest.h>

#include "audio_test_support.hpp"
#include "core_test_support.hpp"
#include "tirna/core/audio/device_choice.hpp"

namespace tirna::core::audio {
namespace {

using namespace testing;
using core::testing::message;

TEST(FindConfig, PicksTheRateAndFormat) {
  struct Case {
    const char* what;
    std::vector<ConfigRange> ranges;
    StreamConfig expected;
  };
  // In the second case the I32 range reaches 96000 but is not playable, so 44100 wins. The two
  // rules order ranges in opposite ways: among ranges holding 48 kHz the first wins, and among
  // equal maximums the last. In the fourth case 96000 to 192000 does not contain 48000, so its
  // higher rate does not count.
  const std::vector<Case> cases = {
      {"only 44.1 kHz stereo float", {{2, 44100, 44100, SampleFormat::F32}}, {2, 44100, SampleFormat::F32}},
      {"the highest maximum among playable ranges",
       {{1, 8000, 16000, SampleFormat::I16}, {1, 22050, 44100, SampleFormat::U16}, {1, 8000, 96000, SampleFormat::I32}},
       {1, 44100, SampleFormat::U16}},
      {"a tie goes to the later range",
       {{1, 8000, 32000, SampleFormat::I16}, {2, 16000, 32000, SampleFormat::F32}},
       {2, 32000, SampleFormat::F32}},
      {"the first range holding 48 kHz wins over a higher one before it",
       {{2, 96000, 192000, SampleFormat::I16}, {1, 8000, 48000, SampleFormat::F32}, {2, 48000, 48000, SampleFormat::I16}},
       {1, 48000, SampleFormat::F32}},
  };
  for (const auto& c : cases) {
    const auto found = find_config(c.ranges);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(found) << c.what;
    EXPECT_EQ(*found, c.expected) << c.what;
  }
}

// An empty list and a list with only unplayable formats end in the same error, so the message does
// not tell the two apart.
TEST(FindConfig, RefusesADeviceWithoutAPlayableFormat) {
  for (const std::vector<ConfigRange>& ranges :
       {std::vector<ConfigRange>{}, std::vector<ConfigRange>{{1, 48000, 48000, SampleFormat::I32}}}) {
    const auto found = find_config(ranges);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), message("core-find-config-1", {{"PLAYABLE_SAMPLE_FORMATS", "[I16, U16, F32]"}}));
  }
}

TEST(DeviceChoice, MatchesNamesExactlyAndFallsBackToTheDefault) {
  FakeHost host;
  auto headset = host.add_device(call_device("Headset"));
  auto unnamed = host.add_device(FakeDeviceSpec{std::nullopt, {{1, 48000, 48000, SampleFormat::I16}}, {}});
  auto speakers = host.add_device(fake_device("Speakers", {{2, 48000, 48000, SampleFormat::F32}}));
  const std::vector devices = {headset, unnamed, speakers};
  // The third argument is the fallback, used both when no name is given and when none matches.
  // Letter case and a trailing space each count as a mismatch, and a null fallback comes back as
  // null.
  EXPECT_EQ(find_device(devices, "Speakers", headset), speakers);
  EXPECT_EQ(find_device(devices, "speakers", headset), headset);
  EXPECT_EQ(find_device(devices, std::nullopt, speakers), speakers);
  EXPECT_EQ(find_device(devices, "Headset ", nullptr), nullptr);

  // The device without a name can still be passed to find_device, but it is absent from the lists
  // because there is nothing to show.
  EXPECT_EQ(input_device_names(host), (std::vector<std::string>{"Headset", "Speakers"}));
  EXPECT_EQ(output_device_names(host), (std::vector<std::string>{"Headset", "Speakers"}));
  host.fail_listing("the sound server went away");
  // A failed listing gives an empty list and no error, so the caller cannot tell it from a host
  // without devices.
  EXPECT_TRUE(input_device_names(host).empty());
}

TEST(DeviceChoice, ListsEachDeviceOnceBesideTheDefaultEntry) {
  // ALSA through PulseAudio: "pulse" and "default", the latter the host's default device, which
  // the settings list as their own "default" entry; a repeated name is one choice.
  FakeHost host;
  host.add_device(call_device("pulse"));
  add_default(host, call_device("default"));
  host.add_device(call_device("USB Headset"));
  host.add_device(call_device("pulse"));
  // Four devices give two names: the default is left out and the second "pulse" is folded into the
  // first, in order of first appearance.
  EXPECT_EQ(output_device_names(host), (std::vector<std::string>{"pulse", "USB Headset"}));
  EXPECT_EQ(input_device_names(host), (std::vector<std::string>{"pulse", "USB Headset"}));
}

TEST(DeviceChoice, KeepsBothNamesUntilReplaced) {
  set_selected_devices("Headset", std::nullopt);
  EXPECT_EQ(selected_devices(), (SelectedDevices{"Headset", std::nullopt}));
  // Both halves are replaced together: passing none for the input clears "Headset" instead of
  // leaving it.
  set_selected_devices(std::nullopt, "Speakers");
  EXPECT_EQ(selected_devices(), (SelectedDevices{std::nullopt, "Speakers"}));
  // Cleared again, because the selection is not tied to an object and would carry over into later
  // tests in the same process.
  set_selected_devices(std::nullopt, std::nullopt);
}

}  // namespace
}  // namespace tirna::core::audio
