#include "tirna/core/audio/resampler.hpp"

#include <algorithm>
#include <numeric>

namespace tirna::core::audio {
namespace {

// n / d rounded to the nearest integer, halves away from zero (d > 0).
std::int64_t divide_rounded(std::int64_t n, std::int64_t d) {
  return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

}  // namespace

Resampler::Resampler(int from_rate, int to_rate) noexcept {
  const std::int64_t common = std::gcd<std::int64_t>(std::max(from_rate, 1), std::max(to_rate, 1));
  from_ = std::max(from_rate, 1) / common;
  to_ = std::max(to_rate, 1) / common;
}

std::size_t Resampler::max_output(std::size_t input) const noexcept {
  return static_cast<std::size_t>((static_cast<std::int64_t>(input) * to_) / from_ + 1);
}

std::size_t Resampler::process(std::span<const std::int16_t> in, std::span<std::int16_t> out) noexcept {
  if (from_ == to_) {
    std::copy(in.begin(), in.end(), out.begin());
    return in.size();
  }
  if (in.empty()) return 0;
  if (!started_) {
    // The stream starts on its first sample, as if it had always been there.
    previous_ = in.front();
    started_ = true;
  }
  const auto n = static_cast<std::int64_t>(in.size());
  // sample(0) is the previous block's last one, sample(k) for k >= 1 is in[k - 1].
  auto sample = [&](std::int64_t k) -> std::int64_t { return k == 0 ? previous_ : in[static_cast<std::size_t>(k - 1)]; };
  std::size_t written = 0;
  while (position_ / to_ < n) {
    const std::int64_t k = position_ / to_;
    const std::int64_t fraction = position_ % to_;
    const std::int64_t a = sample(k);
    const std::int64_t b = sample(k + 1);
    out[written++] = static_cast<std::int16_t>(divide_rounded(a * to_ + (b - a) * fraction, to_));
    position_ += from_;
  }
  position_ -= n * to_;
  previous_ = in.back();
  return written;
}

}  // namespace tirna::core::audio
