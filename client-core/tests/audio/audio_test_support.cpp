/*
 * Builds fake devices, converts between 16-bit samples and their byte form, and pulls captured
 * frames with a time limit. The conversions spell out the low byte first, so expected frames do
 * not depend on the machine's byte order. Linking this code also registers a global environment
 * that switches messages to English before the tests run.
 */
#include "audio_test_support.hpp"

#include <gtest/gtest.h>

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::core::audio::testing {
namespace {

// Messages are compared with their English texts.
class EnglishCatalogue final : public ::testing::Environment {
 public:
  // A fatal failure here keeps GoogleTest from running the tests at all.
  void SetUp() override { ASSERT_TRUE(i18n::set_language("en")); }
};
// Registered during static initialisation, since GoogleTest must know an environment before it
// starts the tests. GoogleTest takes ownership, so nothing deletes the object here.
[[maybe_unused]] const auto* const english = ::testing::AddGlobalTestEnvironment(new EnglishCatalogue);

}  // namespace

FakeDeviceSpec fake_device(std::string name, std::vector<ConfigRange> ranges) {
  FakeDeviceSpec spec;
  spec.name = std::move(name);
  // Copied first and moved second; the other way round the input side would get an emptied list.
  spec.input_configs = ranges;
  spec.output_configs = std::move(ranges);
  return spec;
}

FakeDeviceSpec call_device(std::string name) {
  return fake_device(std::move(name), {ConfigRange{1, 48000, 48000, SampleFormat::I16}});
}

std::shared_ptr<platform::audio::Device> add_default(FakeHost& host, FakeDeviceSpec spec) {
  auto device = host.add_device(std::move(spec));
  host.set_default(Direction::Input, device);
  host.set_default(Direction::Output, device);
  return device;
}

common::Bytes to_bytes(std::span<const std::int16_t> samples) {
  common::Bytes bytes;
  for (std::int16_t s : samples) {
    // Going through uint16_t keeps the shift free of sign bits: -2 is 0xFFFE and gives FE, then
    // FF.
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  return bytes;
}

common::Bytes text_bytes(std::string_view text) {
  const auto bytes = common::as_bytes(text);
  return common::Bytes(bytes.begin(), bytes.end());
}

std::vector<std::int16_t> to_samples(common::ByteView bytes) {
  std::vector<std::int16_t> samples;
  // Written as i + 1 < size because size - 1 would wrap on an empty view. An odd last byte is
  // ignored.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return samples;
}

std::optional<common::Bytes> next_frame(platform::async::Runtime& runtime, CaptureFrameQueue& queue,
                                        std::chrono::milliseconds limit) {
  // Two layers come back: the outer one is empty on a timeout, the inner one when the queue has
  // ended. Both reach the caller as none, so a test cannot tell them apart.
  auto timed = runtime.block_on(platform::async::with_timeout(queue.receive(), limit));
  if (!timed) return std::nullopt;
  return std::move(*timed);
}

}  // namespace tirna::core::audio::testing
