#pragma once
// Opening the sound devices for a call: the microphone (the echo-cancelled communications
// capture where it opens, the plain input stream otherwise) delivering 48 kHz mono 16-bit samples
// to a sink, and the speaker stream playing the playback queue. Called on the call's own capture
// and playback threads.

#include <memory>
#include <optional>
#include <string>

#include "tirna/common/error.hpp"
#include "tirna/core/audio/playback_queue.hpp"
#include "tirna/platform/audio/communications_stream.hpp"
#include "tirna/platform/audio/device.hpp"

namespace tirna::core::audio {

// The environment switches of call audio, each in force when present whatever its value.
struct AudioOptions {
  bool test_tone = false;  // TIRNA_VOICE_TEST_TONE: a generated tone instead of the devices
  bool no_aec = false;     // TIRNA_VOICE_NO_AEC: the plain input, without echo cancellation
  static AudioOptions from_environment();
};

// What the microphone feeds: called from one thread at a time, never blocking or allocating.
using InputCallback = std::unique_ptr<platform::audio::SampleSink>;

// Owns one running stream; dropping it stops the stream and waits for its thread.
class OpenStream {
 public:
  virtual ~OpenStream() = default;
};
using StreamHandle = std::unique_ptr<OpenStream>;

// The microphone: with `no_aec`, or when the communications capture does not open (logged),
// the chosen recording device through the plain input stream.
common::Result<StreamHandle> open_microphone(platform::audio::Host& host, InputCallback callback, const AudioOptions& options);

// A failed communications capture gives the callback back untouched, for the plain input.
struct CaptureFailure {
  common::Error error;
  InputCallback callback;
};

// The communications capture on a thread of its own: it opens the stream, reports, takes the
// callback and runs until its handle is dropped, noticing that within 100 ms. Fails with
// "core-open-capture-1" when the thread ends before it reports.
std::expected<StreamHandle, CaptureFailure> open_capture(platform::audio::Host& host, InputCallback callback,
                                                         std::optional<std::string> recording_name);

// The chosen (or default) recording device at the configuration find_config picks, converted to
// 48 kHz mono in its callback. Fails with "core-open-input-1" without any device; the callback
// is released on failure.
common::Result<StreamHandle> open_input(platform::audio::Host& host, InputCallback callback);

// The chosen (or default) playback device playing the queue; what it plays is also the far end
// of the host's echo cancellation. Fails with "core-open-output-1" without any device; dropping
// the stream drops the receiver, which closes the queue.
common::Result<StreamHandle> open_output(platform::audio::Host& host, PlaybackReceiver queue);

}  // namespace tirna::core::audio
