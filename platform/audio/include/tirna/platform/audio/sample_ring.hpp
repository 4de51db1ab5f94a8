#pragma once
// A fixed ring of 16-bit samples between one writer and one reader on different threads, without
// locks or allocation after construction, so a device callback can stand on either side.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tirna::platform::audio {

class SampleRing {
 public:
  // Room for at least `capacity` samples.
  explicit SampleRing(std::size_t capacity);

  std::size_t capacity() const noexcept { return mask_ + 1; }

  // Writer: as many samples as there is room for, from the front; gives the count written.
  std::size_t push(std::span<const std::int16_t> samples) noexcept;
  // Writer: all of them, or none when there is no room for all.
  bool push_all(std::span<const std::int16_t> samples) noexcept;

  // Reader: up to out.size() samples in order; gives the count read.
  std::size_t pop(std::span<std::int16_t> out) noexcept;
  // Reader: drops every sample written so far.
  void clear() noexcept;
  // Reader: drops up to `count` of the oldest samples; gives the count dropped.
  std::size_t skip(std::size_t count) noexcept;

  // Samples written and not yet read; exact on the reader's side.
  std::size_t available() const noexcept;

 private:
  void write_at(std::size_t position, std::span<const std::int16_t> samples) noexcept;

  // Each slot is an atomic read and written relaxed: plain moves, with the indices' release
  // and acquire ordering the slots between the two threads.
  std::unique_ptr<std::atomic<std::int16_t>[]> slots_;
  std::size_t mask_;
  alignas(64) std::atomic<std::size_t> write_{0};
  alignas(64) std::atomic<std::size_t> read_{0};
};

}  // namespace tirna::platform::audio
