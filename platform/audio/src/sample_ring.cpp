/*
 * Hands 16-bit samples from one writing thread to one reading thread without a lock. Only push and
 * push_all move the write index; pop, skip and clear move the read index, so each group needs a
 * single calling thread at a time. Both indexes count upwards and are masked only to pick a slot,
 * so their difference is the fill level. Each side stores its index with release after touching
 * the slots, and the other side's acquire load makes that work visible.
 */
#include "tirna/platform/audio/sample_ring.hpp"

#include <algorithm>
#include <bit>

namespace tirna::platform::audio {

// Rounds up to a power of two, at least 2, so that a mask can replace the modulo: a capacity of 5
// gives 8 slots and mask 7.
SampleRing::SampleRing(std::size_t capacity)
    : slots_(std::make_unique<std::atomic<std::int16_t>[]>(std::bit_ceil(std::max<std::size_t>(capacity, 2)))),
      mask_(std::bit_ceil(std::max<std::size_t>(capacity, 2)) - 1) {}

void SampleRing::write_at(std::size_t position, std::span<const std::int16_t> samples) noexcept {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    slots_[(position + i) & mask_].store(samples[i], std::memory_order_relaxed);
  }
}

std::size_t SampleRing::push(std::span<const std::int16_t> samples) noexcept {
  const std::size_t write = write_.load(std::memory_order_relaxed);
  // A read index that is already out of date only makes the room look smaller, so unread samples
  // are not overwritten.
  const std::size_t room = capacity() - (write - read_.load(std::memory_order_acquire));
  const std::size_t count = std::min(room, samples.size());
  write_at(write, samples.first(count));
  write_.store(write + count, std::memory_order_release);
  return count;
}

// All or nothing: a block that does not fit leaves the ring unchanged, where push would take its
// first part.
bool SampleRing::push_all(std::span<const std::int16_t> samples) noexcept {
  const std::size_t write = write_.load(std::memory_order_relaxed);
  if (capacity() - (write - read_.load(std::memory_order_acquire)) < samples.size()) return false;
  write_at(write, samples);
  write_.store(write + samples.size(), std::memory_order_release);
  return true;
}

std::size_t SampleRing::pop(std::span<std::int16_t> out) noexcept {
  const std::size_t read = read_.load(std::memory_order_relaxed);
  const std::size_t count = std::min(out.size(), write_.load(std::memory_order_acquire) - read);
  for (std::size_t i = 0; i < count; ++i) out[i] = slots_[(read + i) & mask_].load(std::memory_order_relaxed);
  read_.store(read + count, std::memory_order_release);
  return count;
}

// Drops what is unread by moving the read index, so it belongs to the reading side: a pop running
// meanwhile could store an older index over it.
void SampleRing::clear() noexcept { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

std::size_t SampleRing::skip(std::size_t count) noexcept {
  const std::size_t read = read_.load(std::memory_order_relaxed);
  const std::size_t dropped = std::min(count, write_.load(std::memory_order_acquire) - read);
  read_.store(read + dropped, std::memory_order_release);
  return dropped;
}

std::size_t SampleRing::available() const noexcept {
  // The read index first: it never passes the write index loaded after it.
  const std::size_t read = read_.load(std::memory_order_acquire);
  return write_.load(std::memory_order_acquire) - read;
}

}  // namespace tirna::platform::audio
