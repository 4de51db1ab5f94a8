/*
 * Collects the 16-bit samples a room plays and measures them for the test tone. The tap appends
 * frames on the playback side while a test thread waits; the mutex guards the growing buffer and
 * the condition variable wakes the waiter. The waiter hands a copy of the newest samples to a
 * predicate such as holds_tone, which combines the frequency and level measures.
 */
#include "heard_audio.hpp"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>

namespace tirna::backend::testing {

std::function<void(common::ByteView)> HeardAudio::tap() {
  // The callback captures `this`, so the HeardAudio must outlive whatever holds the tap.
  return [this](common::ByteView frame) { add(frame); };
}

void HeardAudio::add(common::ByteView frame) {
  std::vector<std::int16_t> samples(frame.size() / 2);
  std::memcpy(samples.data(), frame.data(), samples.size() * 2);
  {
    std::lock_guard held(mutex_);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
  }
  grown_.notify_all();
}

std::size_t HeardAudio::played() const {
  std::lock_guard held(mutex_);
  return samples_.size();
}

bool HeardAudio::wait_for(std::size_t window, const std::function<bool(const std::vector<std::int16_t>&)>& done,
                          std::size_t at_least, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock held(mutex_);
  // Buffer size at the last measurement; an equal size means no new frame, so a wakeup without one
  // measures nothing twice.
  std::size_t checked = 0;
  for (;;) {
    if (samples_.size() >= std::max(window, at_least) && samples_.size() != checked) {
      checked = samples_.size();
      const std::vector<std::int16_t> last(samples_.end() - static_cast<std::ptrdiff_t>(window), samples_.end());
      // Measured without the lock: the tap runs on the room's mixer tick, which must not wait
      // for an analysis (slow in a sanitizer build) and so fall behind real time.
      held.unlock();
      if (done(last)) return true;
      held.lock();
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (samples_.size() != checked) continue;  // frames came meanwhile: measure the newest
    }
    if (grown_.wait_until(held, deadline) == std::cv_status::timeout && samples_.size() == checked) return false;
  }
}

namespace {

// Runs a two-value recurrence tuned to `hz`. The power is not divided by the sample count, so
// compare only results from the same samples.
double goertzel_power(const std::vector<std::int16_t>& samples, double hz) {
  const double w = 2.0 * std::acos(-1.0) * hz / 48000.0;
  const double coefficient = 2.0 * std::cos(w);
  double previous = 0, before = 0;
  for (const auto sample : samples) {
    const double current = sample + coefficient * previous - before;
    before = previous;
    previous = current;
  }
  return previous * previous + before * before - coefficient * previous * before;
}

}  // namespace

double strongest_frequency(const std::vector<std::int16_t>& samples) {
  // Starting below zero lets the first candidate win even on silence, which therefore yields 420
  // Hz.
  double best = 0, best_power = -1;
  for (double hz = 420.0; hz <= 460.0; hz += 0.25) {
    const double power = goertzel_power(samples, hz);
    if (power > best_power) {
      best_power = power;
      best = hz;
    }
  }
  return best;
}

double rms(const std::vector<std::int16_t>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (const auto sample : samples) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Half the sent amplitude gives about -6 dB; silence gives minus infinity, which fails the 3 dB
// check in holds_tone.
double tone_level_db(const std::vector<std::int16_t>& samples) { return 20.0 * std::log10(rms(samples) / kToneRms); }

bool holds_tone(const std::vector<std::int16_t>& samples) {
  return std::abs(strongest_frequency(samples) - kToneHz) <= 2.0 && std::abs(tone_level_db(samples)) <= 3.0;
}

}  // namespace tirna::backend::testing
