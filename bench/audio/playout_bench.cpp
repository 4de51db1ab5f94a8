// One participant's voice through the jitter buffer and the decoder, over the simulated path of
// the receive path's tests (0-15 ms of jitter) at 0, 5 and 20 % random loss: the share of frames
// recovered from the next packet's in-band FEC and concealed by the decoder, the ticks that stayed
// silent, and the time of one tick (a frame taken and decoded).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>

#include "speech_signal.hpp"
#include "tirna/core/calls/call_audio.hpp"
#include "voice_path.hpp"

namespace {

namespace audio = tirna::core::audio;
namespace testing = tirna::core::testing;
using std::chrono::milliseconds;

constexpr std::size_t kFrames = 1500;  // 30 s

void BM_PlayoutUnderLoss(benchmark::State& state) {
  const testing::VoicePath path{.jitter = milliseconds(15), .loss = static_cast<double>(state.range(0)) / 100, .seed = 3};
  const auto start = testing::VoiceClock::time_point{} + std::chrono::hours(1);
  const auto samples = testing::speech_like(kFrames * tirna::core::voice::FRAME_SAMPLES);
  const auto arrivals =
      testing::send_over(path, samples, kFrames, start, tirna::core::calls::kCallExpectedLossPercent);
  audio::PlayoutCounts counts;
  std::size_t silent = 0;
  for (auto _ : state) {
    auto playout = audio::VoicePlayout::create("[bench] ");
    if (!playout) throw std::runtime_error(playout.error().text());
    const auto taken = testing::play_out(*playout, arrivals, start + milliseconds(7), kFrames);
    const auto first = std::find_if(taken.begin(), taken.end(), [](const auto& f) { return f.has_value(); });
    silent = static_cast<std::size_t>(std::count(first, taken.end(), std::nullopt));
    counts = playout->counts();
  }
  const auto share = [](std::uint64_t frames) { return 100.0 * static_cast<double>(frames) / kFrames; };
  state.counters["lost_pct"] = share(kFrames - arrivals.size());
  state.counters["recovered_pct"] = share(counts.recovered);
  state.counters["concealed_pct"] = share(counts.concealed);
  state.counters["missing_pct"] = share(counts.recovered + counts.concealed);
  state.counters["silent_ticks"] = static_cast<double>(silent);
  state.counters["tick_us"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate |
                                                                                    benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlayoutUnderLoss)->Arg(0)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
