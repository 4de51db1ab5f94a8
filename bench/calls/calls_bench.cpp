// Calls over the real stack on loopback, through the test media server.
//
// Connect: from SfuSession::connect to a connection whose far side proved its certificate (the
// first "signal" message goes out), with the offer, the media server's answer and ICE between;
// its floor is the 5 s the offer may wait for gathering. Forwarding: packets one client sends on
// its voice track at a given rate, all of which must reach both other clients through the media
// server ("lost" counts those that did not); its floor is 1,000 packets per second, well above a
// participant's voice, camera and screen at the highest quality.
//
// Mouth to ear, through devices: tone bursts (100 ms of a tone every 500 ms, silence between)
// spoken into one client's microphone (a fake device run in real time, 10 ms periods) go through
// its capture thread, echo canceller and send loop, the media server, another client's receive
// path (its jitter buffer, decoding, the 20 ms mixer tick) and its playback thread to its speaker
// (the same kind of fake device); the time from a burst's first sample at the microphone to its
// onset in what the speaker is given, median and 99th percentile, and its parts: to the onset's
// packet reaching a third client (the capture path and the network), from there to the onset in
// the listener's mixed frames (the jitter buffer and the tick), and on to the speaker (the
// playback queue). Goal: median at most 60 ms.
//
// Mouth to mixer, without them: the same bursts written frame by frame straight into the send
// path (Opus, SFrame, the voice track) and heard in the listener's mixed frames on their way to
// the playback queue (the jitter buffer still in the path), beside the sum of the encode, seal,
// network (write to read of the RTP packet), open and decode times of the same frames as a third
// client reads them without a buffer: the path without the capture thread, the jitter buffer and
// the playback queue.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <map>
#include <mutex>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tirna/core/audio/test_tone.hpp"
#include "tirna/core/calls/rtp.hpp"
#include "tirna/core/calls/sfu_session.hpp"
#include "tirna/core/voice/opus_codec.hpp"
#include "tirna/crypto/sframe.hpp"
#include "tirna/platform/async/runtime.hpp"
#include "tirna/platform/async/spawn.hpp"
#include "tirna/platform/async/time.hpp"
#include "tirna/platform/audio/fake_host.hpp"
#include "tirna/platform/webrtc/gst_stack.hpp"
#include "tirna/testmedia/test_media_server.hpp"

namespace {

using namespace tirna;
using namespace std::chrono_literals;
using platform::async::Task;
namespace calls = core::calls;
namespace voice = core::voice;

// The first payload byte of a packet of the measured round; warm-up and tail packets carry 0.
constexpr std::uint8_t kMeasured = 1;

const common::Uuid kRoom = *common::Uuid::parse("cccccccc-0000-4000-8000-0000000000b2");

template <class T>
T must(common::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().text());
  return std::move(*result);
}
void must(common::Result<void> result) {
  if (!result) throw std::runtime_error(result.error().text());
}

calls::CallNetwork loopback() {
  calls::CallNetwork network{platform::webrtc::gst_stack()};
  network.lookup = [](std::string, std::string) -> Task<std::vector<std::string>> { co_return std::vector<std::string>{"127.0.0.1"}; };
  network.public_target = "127.0.0.1";
  return network;
}

// connect, offer, the media server's answer applied, and the connection proven.
Task<calls::SfuSession> join(testmedia::TestMediaServer& server, common::Uuid user,
                             std::optional<core::CallMediaKey> key = std::nullopt) {
  auto session = must(co_await calls::SfuSession::connect(std::move(key), std::string("localhost"), std::nullopt, loopback()));
  const std::string offer = must(co_await calls::create_offer(session));
  const nlohmann::json body{{"offer", {{"sdp", offer}, {"type", "offer"}}}, {"token", "bench"}};
  // The server's join waits on a runtime of its own.
  testnode::MediaReply reply;
  std::thread([&] { reply = server.join(kRoom, user, body.dump()); }).join();
  if (reply.status != 200) throw std::runtime_error("join refused: " + reply.body);
  must(co_await session.apply_answer(nlohmann::json::parse(reply.body)["sdp"].get<std::string>()));
  must(co_await session.signal->send_text(R"({"type":"bench"})"));
  co_return session;
}

void BM_ConnectToConnected(benchmark::State& state) {
  platform::async::Runtime runtime(4);
  testmedia::TestMediaServer server(platform::webrtc::gst_stack());
  for (auto _ : state) {
    auto session = runtime.block_on(join(server, common::Uuid::random_v4()));
    state.PauseTiming();
    runtime.block_on(session.leave());
    state.ResumeTiming();
  }
  state.counters["floor_ms"] = 5000;
}
BENCHMARK(BM_ConnectToConnected)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The voice track of `from` as the media server forwards it to `session`; none after 30 s without.
Task<std::shared_ptr<platform::webrtc::RemoteTrack>> voice_track_of(calls::SfuSession& session, common::Uuid from) {
  const std::string id = from.to_string() + "-voice";
  for (;;) {
    auto next = co_await platform::async::with_timeout(session.remote_tracks->receive(), 30s);
    if (!next || !*next) co_return nullptr;
    if ((**next)->id() == id) co_return **next;
  }
}

// Counts the packets of `from`'s voice arriving at `session` until `expected` or a quiet second.
Task<std::size_t> count_voice(calls::SfuSession& session, common::Uuid from, std::size_t expected,
                              std::shared_ptr<std::atomic<bool>> ready) {
  auto track = co_await voice_track_of(session, from);
  if (!track) co_return 0;
  // Only the measured round's packets count, for at most the round's length and ten seconds more.
  std::size_t received = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10 + expected / 1000);
  ready->store(true);
  for (;;) {
    auto packet = co_await platform::async::with_timeout(track->read_rtp(), 1s);
    if (!packet || !*packet || std::chrono::steady_clock::now() > give_up) co_return received;
    if ((*packet)->size() > 12 && (**packet)[12] == kMeasured) ++received;
    if (received == expected) co_return received;
  }
}

void BM_ForwardedPacketsPerSecond(benchmark::State& state) {
  const auto rate = static_cast<std::size_t>(state.range(0));
  const std::size_t packets = rate * 2;  // two seconds of sending
  platform::async::Runtime runtime(4);
  testmedia::TestMediaServer server(platform::webrtc::gst_stack());
  const common::Uuid users[] = {common::Uuid::random_v4(), common::Uuid::random_v4(), common::Uuid::random_v4()};
  std::vector<calls::SfuSession> sessions;
  for (const auto& user : users) sessions.push_back(runtime.block_on(join(server, user)));
  const common::Bytes filler(160, 0);
  common::Bytes measured(160, 0);
  measured[0] = kMeasured;
  std::size_t lost = 0;
  std::uint16_t sequence = 0;
  for (auto _ : state) {
    std::vector<std::shared_ptr<std::atomic<bool>>> ready{std::make_shared<std::atomic<bool>>(false),
                                                          std::make_shared<std::atomic<bool>>(false)};
    std::vector<std::future<std::size_t>> counts;
    for (std::size_t i = 1; i < 3; ++i) {
      counts.push_back(boost::asio::co_spawn(runtime.executor(), count_voice(sessions[i], users[0], packets, ready[i - 1]),
                                             boost::asio::use_future));
    }
    auto& a = sessions[0];
    const auto send = [&](const common::Bytes& payload) {
      ++sequence;
      return a.voice_track->write_rtp(calls::rtp_packet({a.voice_pt, sequence, sequence * 960u, a.voice_ssrc}, payload));
    };
    // Until both receivers have the track, warm-up packets flow.
    while (!(ready[0]->load() && ready[1]->load())) {
      (void)send(filler);
      std::this_thread::sleep_for(10ms);
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < packets; ++i) {
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(1'000'000'000ull * i / rate));
      must(send(measured));
    }
    // Uncounted packets behind the round push out whatever a jitter buffer still holds.
    std::atomic<bool> counted{false};
    std::thread tail([&] {
      while (!counted.load()) {
        (void)send(filler);
        std::this_thread::sleep_for(5ms);
      }
    });
    for (auto& count : counts) lost += packets - count.get();
    const auto end = std::chrono::steady_clock::now();
    counted = true;
    tail.join();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["pps"] = static_cast<double>(rate);
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["floor_pps"] = 1000;
  for (auto& session : sessions) runtime.block_on(session.leave());
}
BENCHMARK(BM_ForwardedPacketsPerSecond)->Arg(1000)->Arg(4000)->Arg(8000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);


using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr std::uint64_t kBurstFrames = 5;   // 100 ms of tone
constexpr std::uint64_t kBurstEvery = 25;   // frames: one burst every 500 ms
constexpr std::uint64_t kBursts = 60;

// The same key for every participant; leaf i is users[i]'s.
core::CallMediaKey shared_key(std::uint32_t own_leaf, const std::vector<common::Uuid>& users) {
  core::CallMediaKey key{.epoch = 1, .key = common::SecretBytes(16, 0x5a)};
  key.members.own_leaf = own_leaf;
  for (std::uint32_t leaf = 0; leaf < users.size(); ++leaf) key.members.leaf_users.emplace(leaf, users[leaf]);
  return key;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

double frame_rms(common::ByteView frame) {
  std::vector<std::int16_t> samples(frame.size() / 2);
  std::memcpy(samples.data(), frame.data(), samples.size() * 2);
  double sum = 0;
  for (const auto sample : samples) sum += double(sample) * sample;
  return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// The onsets of sound in 20 ms frames as they pass, each timed when its frame passes.
class FrameOnsets {
 public:
  void pass(double level) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (!sounding_ && level > 1000) onsets_.push_back(now);
    if (level > 1000) sounding_ = true;
    if (level < 100) sounding_ = false;
  }
  std::vector<Clock::time_point> onsets() const {
    std::lock_guard lock(mutex_);
    return onsets_;
  }

 private:
  mutable std::mutex mutex_;
  bool sounding_ = false;
  std::vector<Clock::time_point> onsets_;
};

// For each burst spoken at `spoken`, the first of `onsets` after it and before the next burst;
// none for a burst not heard.
std::vector<std::optional<Clock::time_point>> onsets_of_bursts(const std::vector<Clock::time_point>& spoken,
                                                               const std::vector<Clock::time_point>& onsets) {
  std::vector<std::optional<Clock::time_point>> found;
  for (std::size_t b = 0; b < spoken.size(); ++b) {
    const auto next = b + 1 < spoken.size() ? spoken[b + 1] : Clock::time_point::max();
    auto onset = std::find_if(onsets.begin(), onsets.end(), [&](auto at) { return at >= spoken[b] && at < next; });
    found.push_back(onset == onsets.end() ? std::nullopt : std::optional(*onset));
  }
  return found;
}

// The median of `to` - `from` over the bursts where both are known.
double median_between(const std::vector<std::optional<Clock::time_point>>& from,
                      const std::vector<std::optional<Clock::time_point>>& to) {
  std::vector<double> ms;
  for (std::size_t b = 0; b < from.size(); ++b) {
    if (from[b] && to[b] && *to[b] >= *from[b]) ms.push_back(Millis(*to[b] - *from[b]).count());
  }
  return median(ms);
}

// The SFrame counter of a sealed frame: the media server renumbers the RTP packets it forwards,
// but leaves the payload alone.
std::uint32_t sealed_counter(common::ByteView sealed) {
  return (std::uint32_t{sealed[17]} << 24) | (std::uint32_t{sealed[18]} << 16) | (std::uint32_t{sealed[19]} << 8) |
         sealed[20];
}

// What the sending side records of each burst frame, by its SFrame counter.
struct SentFrames {
  std::mutex mutex;
  std::map<std::uint32_t, Clock::time_point> written;
  std::vector<Clock::time_point> burst_starts;
  std::vector<double> encode_ms, seal_ms;
};

// The third client: every burst frame of `from` read off the media server, opened and decoded.
Task<void> read_components(calls::SfuSession& session, common::Uuid from, SentFrames& sent,
                           std::vector<double>& network_ms, std::vector<double>& open_ms,
                           std::vector<double>& decode_ms, std::shared_ptr<std::atomic<bool>> ready,
                           std::shared_ptr<std::atomic<bool>> done) {
  auto track = co_await voice_track_of(session, from);
  if (!track) co_return;
  ready->store(true);
  auto decoder = must(voice::new_opus_decoder());
  while (!done->load()) {
    auto packet = co_await platform::async::with_timeout(track->read_rtp(), 1s);
    if (!packet || !*packet) continue;
    const auto arrived = Clock::now();
    auto payload = calls::rtp_payload(**packet);
    if (!payload || payload->size() < crypto::sframe::kHeaderSize) continue;
    std::optional<Clock::time_point> written;
    {
      std::lock_guard lock(sent.mutex);
      if (auto found = sent.written.find(sealed_counter(*payload)); found != sent.written.end()) written = found->second;
    }
    if (!written) continue;
    network_ms.push_back(Millis(arrived - *written).count());
    const auto opening = Clock::now();
    auto opened = session.shared->keys->open(from, *payload, crypto::sframe::now_ms());
    const auto decoding = Clock::now();
    open_ms.push_back(Millis(decoding - opening).count());
    if (!opened) continue;
    (void)voice::decode_opus_frame(decoder, *opened);
    decode_ms.push_back(Millis(Clock::now() - decoding).count());
  }
}

// One participant's send loop with bursts: frames due every 20 ms, each encoded, sealed and written.
void send_bursts(calls::SfuSession& sender, SentFrames& sent) {
  auto encoder = must(voice::new_opus_encoder(calls::kCallExpectedLossPercent));
  crypto::SframeSender sframe;
  calls::AudioPacketizer packets(sender.voice_pt, sender.voice_ssrc);
  const auto start = Clock::now();
  for (std::uint64_t n = 0; n < kBursts * kBurstEvery; ++n) {
    std::this_thread::sleep_until(start + n * 20ms);
    const bool burst = n % kBurstEvery < kBurstFrames;
    common::Bytes frame(voice::FRAME_SAMPLES * 2, 0);
    if (burst) std::memcpy(frame.data(), core::audio::test_tone_frame(n).data(), frame.size());
    const auto entered = Clock::now();
    auto encoded = must(voice::encode(encoder, frame));
    const auto sealing = Clock::now();
    auto sealed = must(sender.shared->keys->seal(sframe, encoded));
    const auto writing = Clock::now();
    auto packet = packets.next(sealed);
    {
      std::lock_guard lock(sent.mutex);
      if (burst) {
        if (n % kBurstEvery == 0) sent.burst_starts.push_back(entered);
        sent.written[sealed_counter(sealed)] = Clock::now();
        sent.encode_ms.push_back(Millis(sealing - entered).count());
        sent.seal_ms.push_back(Millis(writing - sealing).count());
      }
    }
    (void)sender.voice_track->write_rtp(packet);
  }
}

void BM_MouthToMixer(benchmark::State& state) {
  platform::async::Runtime runtime(4);
  testmedia::TestMediaServer server(platform::webrtc::gst_stack());
  const std::vector<common::Uuid> users{common::Uuid::random_v4(), common::Uuid::random_v4(), common::Uuid::random_v4()};
  std::vector<calls::SfuSession> sessions;
  for (std::uint32_t i = 0; i < users.size(); ++i) sessions.push_back(runtime.block_on(join(server, users[i], shared_key(i, users))));
  auto& speaker = sessions[0];
  auto& listener = sessions[1];
  auto& reader = sessions[2];

  // The listener's own call audio: its mixer tick hands every mixed frame to the tap.
  FrameOnsets mixed;
  calls::CallAudioSettings settings;
  settings.options.test_tone = true;  // its own microphone and speaker are not part of the path
  settings.playback_tap = [&](common::ByteView frame) { mixed.pass(frame_rms(frame)); };
  auto audio = std::make_optional(must(runtime.block_on(listener.start(settings))));

  std::vector<double> latency_ms, network_ms, open_ms, decode_ms;
  SentFrames sent;
  for (auto _ : state) {
    auto ready = std::make_shared<std::atomic<bool>>(false), done = std::make_shared<std::atomic<bool>>(false);
    auto components = boost::asio::co_spawn(
        runtime.executor(), read_components(reader, users[0], sent, network_ms, open_ms, decode_ms, ready, done),
        boost::asio::use_future);
    // Silence until the reader has the track and the listener hears the speaker.
    const auto warm_until = Clock::now() + 30s;
    while (!ready->load() && Clock::now() < warm_until) std::this_thread::sleep_for(20ms);
    send_bursts(speaker, sent);
    std::this_thread::sleep_for(500ms);  // the last burst's way through
    done->store(true);
    components.get();
    const auto heard = onsets_of_bursts(sent.burst_starts, mixed.onsets());
    for (std::size_t b = 0; b < heard.size(); ++b) {
      if (heard[b]) latency_ms.push_back(Millis(*heard[b] - sent.burst_starts[b]).count());
    }
  }
  audio.reset();
  for (auto& session : sessions) runtime.block_on(session.leave());
  state.counters["bursts_heard"] = static_cast<double>(latency_ms.size());
  state.counters["bursts_sent"] = static_cast<double>(sent.burst_starts.size());
  state.counters["mouth_to_mixer_median_ms"] = median(latency_ms);
  state.counters["mouth_to_mixer_p99_ms"] = percentile(latency_ms, 0.99);
  state.counters["encode_ms"] = median(sent.encode_ms);
  state.counters["seal_ms"] = median(sent.seal_ms);
  state.counters["network_ms"] = median(network_ms);
  state.counters["open_ms"] = median(open_ms);
  state.counters["decode_ms"] = median(decode_ms);
  state.counters["stages_sum_ms"] =
      median(sent.encode_ms) + median(sent.seal_ms) + median(network_ms) + median(open_ms) + median(decode_ms);
}
BENCHMARK(BM_MouthToMixer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr auto kDevicePeriod = 10ms;
constexpr std::uint64_t kDevicePeriodSamples = 480;
constexpr std::uint64_t kBurstSamples = kBurstFrames * voice::FRAME_SAMPLES;
constexpr std::uint64_t kBurstEverySamples = kBurstEvery * voice::FRAME_SAMPLES;

// A 48 kHz mono call device of a fake host.
void add_call_device(platform::audio::FakeHost& host) {
  platform::audio::FakeDeviceSpec spec;
  spec.name = "bench";
  spec.input_configs = spec.output_configs = {{1, 48000, 48000, platform::audio::SampleFormat::I16}};
  auto device = host.add_device(std::move(spec));
  host.set_default(platform::audio::Direction::Input, device);
  host.set_default(platform::audio::Direction::Output, device);
}

// The speaker's microphone: silence until bursts are asked for, then kBursts bursts, each one's
// first sample timed as spoken (the device delivers a period's samples once they all were).
class Mouth {
 public:
  // Called on the device thread before each period.
  void period_starts(Clock::time_point now) {
    period_audio_start_ = now - kDevicePeriod;
    first_frame_.reset();
  }
  float sample(std::uint64_t frame) {
    if (!first_frame_) first_frame_ = frame;
    if (!from_ && start_.load()) from_ = (frame / kDevicePeriodSamples + 1) * kDevicePeriodSamples;
    if (!from_ || frame < *from_) return 0;
    const std::uint64_t at = frame - *from_;
    if (at / kBurstEverySamples >= kBursts || at % kBurstEverySamples >= kBurstSamples) return 0;
    if (at % kBurstEverySamples == 0) {
      std::lock_guard lock(mutex_);
      spoken_.push_back(period_audio_start_ + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(double(frame - *first_frame_) / 48000)));
    }
    return 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * double(at) / 48000));
  }
  void start() { start_ = true; }
  bool finished() const {
    std::lock_guard lock(mutex_);
    return spoken_.size() == kBursts;
  }
  std::vector<Clock::time_point> spoken() const {
    std::lock_guard lock(mutex_);
    return spoken_;
  }

 private:
  std::atomic<bool> start_{false};
  Clock::time_point period_audio_start_{};
  std::optional<std::uint64_t> first_frame_, from_;
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> spoken_;
};

// A third client: the speaker's voice read off the media server, opened and decoded at once.
Task<void> hear_arrivals(calls::SfuSession& session, common::Uuid from, FrameOnsets& arrivals,
                         std::shared_ptr<std::atomic<bool>> done) {
  auto track = co_await voice_track_of(session, from);
  if (!track) co_return;
  auto decoder = must(voice::new_opus_decoder());
  while (!done->load()) {
    auto packet = co_await platform::async::with_timeout(track->read_rtp(), 1s);
    if (!packet || !*packet) continue;
    auto payload = calls::rtp_payload(**packet);
    if (!payload || payload->empty()) continue;
    auto opened = session.shared->keys->open(from, *payload, crypto::sframe::now_ms());
    if (!opened) continue;
    if (auto samples = voice::decode_opus_frame(decoder, *opened)) arrivals.pass(core::audio::rms_level(*samples));
  }
}

// The listener's speaker: the onsets of sound in what it is given, each timed at the place of its
// first loud sample in the buffer being filled now.
class Ear {
 public:
  void heard(const std::int16_t* samples, std::size_t count) {
    const auto now = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      const int level = std::abs(int{samples[i]});
      if (!sounding_ && level > 3000) {
        std::lock_guard lock(mutex_);
        onsets_.push_back(now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(i) / 48000)));
      }
      // Silence for a whole period ends a sound.
      quiet_ = level > 300 ? 0 : quiet_ + 1;
      if (level > 3000) sounding_ = true;
      if (quiet_ > kDevicePeriodSamples) sounding_ = false;
    }
  }
  std::vector<Clock::time_point> onsets() const {
    std::lock_guard lock(mutex_);
    return onsets_;
  }

 private:
  bool sounding_ = false;
  std::size_t quiet_ = 0;
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> onsets_;
};

void BM_MouthToEar(benchmark::State& state) {
  platform::async::Runtime runtime(4);
  testmedia::TestMediaServer server(platform::webrtc::gst_stack());
  const std::vector<common::Uuid> users{common::Uuid::random_v4(), common::Uuid::random_v4(), common::Uuid::random_v4()};
  std::vector<calls::SfuSession> sessions;
  for (std::uint32_t i = 0; i < users.size(); ++i) sessions.push_back(runtime.block_on(join(server, users[i], shared_key(i, users))));
  platform::audio::FakeHost speaker_host, listener_host;
  add_call_device(speaker_host);
  add_call_device(listener_host);
  Mouth mouth;
  Ear ear;
  FrameOnsets mixed, arrived;
  speaker_host.set_near_end([&](std::uint64_t frame, int) { return mouth.sample(frame); });
  listener_host.observe_output([&](const platform::audio::StreamConfig&, const void* samples, std::size_t frames) {
    ear.heard(static_cast<const std::int16_t*>(samples), frames);
  });
  std::atomic<bool> devices_stop{false};
  std::thread devices([&] {
    auto next = Clock::now();
    while (!devices_stop.load()) {
      next += kDevicePeriod;
      std::this_thread::sleep_until(next);
      mouth.period_starts(Clock::now());
      speaker_host.run_period(kDevicePeriod);
      listener_host.run_period(kDevicePeriod);
    }
  });
  calls::CallAudioSettings speaker_settings, listener_settings;
  speaker_settings.host = &speaker_host;
  listener_settings.host = &listener_host;
  listener_settings.playback_tap = [&](common::ByteView frame) { mixed.pass(frame_rms(frame)); };
  auto speaker_audio = std::make_optional(must(runtime.block_on(sessions[0].start(speaker_settings))));
  auto listener_audio = std::make_optional(must(runtime.block_on(sessions[1].start(listener_settings))));
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto third = boost::asio::co_spawn(runtime.executor(), hear_arrivals(sessions[2], users[0], arrived, done),
                                     boost::asio::use_future);

  std::vector<double> latency_ms;
  std::vector<std::optional<Clock::time_point>> spoken, at_arrival, at_mixer, at_ear;
  for (auto _ : state) {
    std::this_thread::sleep_for(2s);  // the media server forwards the speaker's track to the others
    mouth.start();
    while (!mouth.finished()) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(500ms);  // the last burst's way through
    const auto times = mouth.spoken();
    spoken.assign(times.begin(), times.end());
    at_arrival = onsets_of_bursts(times, arrived.onsets());
    at_mixer = onsets_of_bursts(times, mixed.onsets());
    at_ear = onsets_of_bursts(times, ear.onsets());
    for (std::size_t b = 0; b < times.size(); ++b) {
      if (at_ear[b]) latency_ms.push_back(Millis(*at_ear[b] - times[b]).count());
    }
  }
  done->store(true);
  third.get();
  speaker_audio.reset();
  listener_audio.reset();
  devices_stop = true;
  devices.join();
  for (auto& session : sessions) runtime.block_on(session.leave());
  state.counters["bursts_heard"] = static_cast<double>(latency_ms.size());
  state.counters["bursts_sent"] = static_cast<double>(kBursts);
  state.counters["mouth_to_ear_median_ms"] = median(latency_ms);
  state.counters["mouth_to_ear_p99_ms"] = percentile(latency_ms, 0.99);
  state.counters["to_arrival_median_ms"] = median_between(spoken, at_arrival);
  state.counters["arrival_to_mixer_median_ms"] = median_between(at_arrival, at_mixer);
  state.counters["mixer_to_ear_median_ms"] = median_between(at_mixer, at_ear);
  state.counters["goal_median_ms"] = 60;
}
BENCHMARK(BM_MouthToEar)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
