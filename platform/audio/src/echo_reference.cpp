/*
 * Hands played audio from one feeder to one echo-cancelling reader, with an atomic flag admitting
 * each side. Samples pushed while no reader is attached are dropped.
 */
#include "tirna/platform/audio/echo_reference.hpp"

namespace tirna::platform::audio {

// exchange returns the old flag, so the first caller gets true and later ones false until
// release_feed().
bool EchoReference::claim_feed() noexcept { return !fed_.exchange(true, std::memory_order_acq_rel); }

void EchoReference::release_feed() noexcept {
  // Cleared before the claim is given up, so that it cannot overwrite the next feeder's latency.
  output_latency_.store(0, std::memory_order_relaxed);
  fed_.store(false, std::memory_order_release);
}

void EchoReference::push(std::span<const std::int16_t> samples) noexcept {
  if (read_.load(std::memory_order_acquire)) samples_.push(samples);
}

void EchoReference::set_output_latency(double seconds) noexcept {
  output_latency_.store(seconds, std::memory_order_relaxed);
}

bool EchoReference::attach_reader() noexcept {
  bool expected = false;
  if (!read_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return false;
  // What was pushed for an earlier reader is stale.
  samples_.clear();
  return true;
}

void EchoReference::detach_reader() noexcept { read_.store(false, std::memory_order_release); }

double EchoReference::output_latency() const noexcept { return output_latency_.load(std::memory_order_relaxed); }

}  // namespace tirna::platform::audio
