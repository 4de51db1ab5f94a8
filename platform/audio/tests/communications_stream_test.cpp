/*
 * Checks the call's capture stream against a fake host whose time moves only when the test runs a
 * period. One test picks a recorder by name and follows its samples through process into a sink,
 * expecting blocks of 480. The other goes through the cases in which open must fail, and shows
 * that closing a stream lets the next one open.
 */
#include <gtest/gtest.h>

#include "tirna/platform/audio/communications_stream.hpp"
#include "tirna/platform/audio/fake_host.hpp"

namespace tirna::platform::audio {
namespace {

using namespace std::chrono_literals;

FakeDeviceSpec recorder(std::string name, ConfigRange range) {
  FakeDeviceSpec spec;
  spec.name = std::move(name);
  spec.input_configs = {range};
  return spec;
}

class Collect final : public SampleSink {
 public:
  void push(std::span<const std::int16_t> samples) noexcept override {
    blocks.push_back(samples.size());
    // back() needs a block with at least one sample.
    last = samples.back();
  }
  std::vector<std::size_t> blocks;
  std::int16_t last = 0;
};

TEST(CommunicationsStream, OpensTheNamedRecorderAsMonoAt48kHzInWholeBlocks) {
  FakeHost host;
  // The default is another device than the one asked for, so falling back to it would not go
  // unnoticed as long as the built stream is told apart by name.
  host.set_default(Direction::Input, host.add_device(recorder("Built-in", {1, 48000, 48000, SampleFormat::I16})));
  host.add_device(recorder("USB", {1, 8000, 48000, SampleFormat::I16}));
  auto stream = CommunicationsStream::open(host, "USB");
  ASSERT_TRUE(stream) << stream.error().text();
  ASSERT_EQ(host.built(Direction::Input).size(), 1u);
  // 25 ms at 48 kHz are 1200 samples: two blocks of 480, with 240 held back for later.
  host.run_period(25ms);  // two whole blocks and half of one
  Collect sink;
  (*stream)->process(sink, 0ms);
  EXPECT_EQ(sink.blocks, (std::vector<std::size_t>{480, 480}));
  // Another 240 samples complete the 240 left over, which makes the third block.
  host.run_period(5ms);
  (*stream)->process(sink, 0ms);
  EXPECT_EQ(sink.blocks.size(), 3u);
}

TEST(CommunicationsStream, RefusesWhatItCannotCancel) {
  FakeHost host;
  // The device does not take the call format.
  host.set_default(Direction::Input, host.add_device(recorder("Card", {2, 44100, 44100, SampleFormat::F32})));
  EXPECT_FALSE(CommunicationsStream::open(host, std::nullopt));
  // Replaces the default with a usable device, so the refusal of the second capture below cannot
  // come from the format.
  host.set_default(Direction::Input, host.add_device(recorder("Headset", {1, 48000, 48000, SampleFormat::I16})));
  // No recorder at all, or the far end already taken by another capture.
  FakeHost empty;
  EXPECT_FALSE(CommunicationsStream::open(empty, std::nullopt));
  auto first = CommunicationsStream::open(host, std::nullopt);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_FALSE(CommunicationsStream::open(host, std::nullopt));
  // Destroys the first stream while its result object lives on; only then can the host be captured
  // again.
  first->reset();
  EXPECT_TRUE(CommunicationsStream::open(host, std::nullopt));
}

}  // namespace
}  // namespace tirna::platform::audio
