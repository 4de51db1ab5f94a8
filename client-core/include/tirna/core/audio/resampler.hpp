#pragma once
// Linear interpolation between two sample rates over a stream of blocks. The position between
// input samples and the last sample of the previous block are kept from one block to the next,
// so block edges do not click and the output count follows the rates exactly over time (441
// samples at 44.1 kHz give 480 at 48 kHz, every block). Output lags the input by one sample.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tirna::core::audio {

class Resampler {
 public:
  Resampler(int from_rate, int to_rate) noexcept;

  // The most samples one block of `input` samples can give.
  std::size_t max_output(std::size_t input) const noexcept;
  // Converts one block into `out`, which must hold max_output(in.size()); gives the count
  // written. Equal rates copy the block. No allocation.
  std::size_t process(std::span<const std::int16_t> in, std::span<std::int16_t> out) noexcept;

 private:
  std::int64_t from_;
  std::int64_t to_;
  // Position of the next output sample, in 1/to_ steps of input samples, counted from the
  // sample before the block (the previous block's last one).
  std::int64_t position_ = 0;
  std::int16_t previous_ = 0;
  bool started_ = false;
};

}  // namespace tirna::core::audio
