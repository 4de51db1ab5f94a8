#pragma once
// Shared by the audio tests: fake devices, samples as frame bytes and back, and taking frames off
// a capture queue with a bound that only limits a failure.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/audio/audio_threads.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/audio/fake_host.hpp"

namespace tirna::core::audio::testing {

using platform::audio::ConfigRange;
using platform::audio::Direction;
using platform::audio::FakeDeviceSpec;
using platform::audio::FakeHost;
using platform::audio::SampleFormat;
using platform::audio::StreamConfig;

// A device recording and playing exactly this configuration range.
FakeDeviceSpec fake_device(std::string name, std::vector<ConfigRange> ranges);
// 48 kHz mono 16-bit in and out: what the communications capture asks for.
FakeDeviceSpec call_device(std::string name);
// Adds it and makes it the default in both directions.
std::shared_ptr<platform::audio::Device> add_default(FakeHost& host, FakeDeviceSpec spec);

inline const common::Uuid kAnna = *common::Uuid::parse("11111111-1111-4111-8111-111111111111");
inline const common::Uuid kBoris = *common::Uuid::parse("22222222-2222-4222-8222-222222222222");

common::Bytes to_bytes(std::span<const std::int16_t> samples);
common::Bytes text_bytes(std::string_view text);
std::vector<std::int16_t> to_samples(common::ByteView bytes);

// The next frame of the queue, or none when it ended or nothing came within `limit`.
std::optional<common::Bytes> next_frame(platform::async::Runtime& runtime, CaptureFrameQueue& queue,
                                        std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace tirna::core::audio::testing
