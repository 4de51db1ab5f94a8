#pragma once
// Which devices a call uses: the process-wide choice of recording and playback device by name
// (none: the system default), the name lists the settings show, and how a device and its
// stream configuration are picked.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/platform/audio/device.hpp"

namespace tirna::core::audio {

struct SelectedDevices {
  std::optional<std::string> input;
  std::optional<std::string> output;
  bool operator==(const SelectedDevices&) const = default;
};

// A copy of the current choice, taken under the choice's lock; empty until first set.
SelectedDevices selected_devices();
void set_selected_devices(std::optional<std::string> input, std::optional<std::string> output);

// The host's device names in its order, each once, leaving out those whose name cannot be read
// and the default device (the settings list it as their own "default" entry); empty when the
// devices cannot be listed.
std::vector<std::string> input_device_names(platform::audio::Host& host = platform::audio::portaudio_host());
std::vector<std::string> output_device_names(platform::audio::Host& host = platform::audio::portaudio_host());

// The first device whose name equals `chosen` byte for byte; without a name or a match, the
// default device (possibly none).
std::shared_ptr<platform::audio::Device> find_device(std::span<const std::shared_ptr<platform::audio::Device>> devices,
                                                     const std::optional<std::string>& chosen,
                                                     std::shared_ptr<platform::audio::Device> fallback);

// Among the ranges whose format is playable, in the device's order: the first that includes
// 48000 Hz gives 48000 Hz; otherwise the one with the highest maximum rate (a tie goes to the
// later one) gives that rate. Fails with "core-find-config-1" when none is playable.
common::Result<platform::audio::StreamConfig> find_config(std::span<const platform::audio::ConfigRange> ranges);

}  // namespace tirna::core::audio
