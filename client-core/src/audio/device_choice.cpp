/*
 * Keeps the chosen input and output device names for the process, lists device names for the
 * settings, and picks the device and stream configuration to open. A choice is a name, not a
 * device object, so find_device looks it up in the list it is given and falls back when it is
 * gone. find_config prefers 48000 Hz among the formats the sample conversion can handle.
 */
#include "tirna/core/audio/device_choice.hpp"

#include <algorithm>
#include <mutex>

#include "tirna/common/message_error.hpp"
#include "tirna/core/audio/conversion.hpp"

namespace tirna::core::audio {
namespace {

using platform::audio::Direction;

struct Choice {
  std::mutex lock;
  SelectedDevices devices;
};

Choice& choice() {
  static Choice value;
  return value;
}

// The settings' own "default" entry stands for the system's default device, and a device is
// chosen by its name: each name is listed once, the default device's not at all.
std::vector<std::string> device_names(platform::audio::Host& host, Direction direction) {
  std::vector<std::string> names;
  auto devices = host.devices(direction);
  // A host that cannot list its devices gives an empty list, not an error.
  if (!devices) return names;
  const auto fallback = host.default_device(direction);
  const auto default_name = fallback ? fallback->name() : std::nullopt;
  for (const auto& device : *devices) {
    auto name = device->name();
    // A device without a name could not be chosen by it. When the default's name is unknown,
    // default_name is empty and no device is left out on its account.
    if (!name || name == default_name || std::find(names.begin(), names.end(), *name) != names.end()) continue;
    names.push_back(std::move(*name));
  }
  return names;
}

bool is_playable(platform::audio::SampleFormat format) {
  return std::find(PLAYABLE_SAMPLE_FORMATS.begin(), PLAYABLE_SAMPLE_FORMATS.end(), format) !=
         PLAYABLE_SAMPLE_FORMATS.end();
}

std::string playable_format_list() {
  std::string list = "[";
  for (auto format : PLAYABLE_SAMPLE_FORMATS) {
    if (list.size() > 1) list += ", ";
    list += platform::audio::format_name(format);
  }
  return list + "]";
}

}  // namespace

SelectedDevices selected_devices() {
  std::lock_guard lock(choice().lock);
  return choice().devices;
}

void set_selected_devices(std::optional<std::string> input, std::optional<std::string> output) {
  SelectedDevices devices{std::move(input), std::move(output)};
  std::lock_guard lock(choice().lock);
  // Both names change under one lock, so a reader gets a pair that was set together.
  choice().devices = std::move(devices);
}

std::vector<std::string> input_device_names(platform::audio::Host& host) { return device_names(host, Direction::Input); }
std::vector<std::string> output_device_names(platform::audio::Host& host) {
  return device_names(host, Direction::Output);
}

std::shared_ptr<platform::audio::Device> find_device(std::span<const std::shared_ptr<platform::audio::Device>> devices,
                                                     const std::optional<std::string>& chosen,
                                                     std::shared_ptr<platform::audio::Device> fallback) {
  if (chosen) {
    for (const auto& device : devices) {
      if (device->name() == chosen) return device;
    }
  }
  // Reached when nothing was chosen or no listed device has the chosen name, as after unplugging.
  return fallback;
}

common::Result<platform::audio::StreamConfig> find_config(std::span<const platform::audio::ConfigRange> ranges) {
  constexpr int kRate = 48000;
  const platform::audio::ConfigRange* highest = nullptr;
  for (const auto& range : ranges) {
    if (!is_playable(range.format)) continue;
    if (range.min_rate <= kRate && kRate <= range.max_rate) return platform::audio::StreamConfig{range.channels, kRate, range.format};
    // Matters only when no playable range holds 48000. The later of equal maxima wins: maxima of
    // 44100, 96000 and 96000 select the third range, opened at 96000.
    if (highest == nullptr || range.max_rate >= highest->max_rate) highest = &range;
  }
  if (highest == nullptr) {
    return common::fail(common::message_error("core-find-config-1", {{"PLAYABLE_SAMPLE_FORMATS", playable_format_list()}}));
  }
  return platform::audio::StreamConfig{highest->channels, highest->max_rate, highest->format};
}

}  // namespace tirna::core::audio
