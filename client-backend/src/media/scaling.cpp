#include "tirna/backend/media/scaling.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tirna::backend {
namespace {

// Weights in fixed point: 22 fractional bits keep the mean of a very wide thumbnail block exact
// enough, and 255 × the Lanczos-3 weights' absolute sum still fits an int32 accumulator.
constexpr int kWeightBits = 22;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;

// How one target pixel along an axis is made: source pixels first .. first + weights.size() - 1.
struct Taps {
  std::uint32_t first = 0;
  std::vector<std::int32_t> weights;
};
using AxisTaps = std::vector<Taps>;

// The real weights of one target pixel in fixed point, summing exactly to one: each is the
// difference of the rounded running totals, so none is off by more than one unit and no rounding
// remainder piles up on a single pixel.
Taps fixed_point(std::uint32_t first, const std::vector<double>& real) {
  double total = 0;
  for (double w : real) total += w;
  Taps taps{first, std::vector<std::int32_t>(real.size())};
  double running = 0;
  std::int64_t rounded_before = 0;
  for (std::size_t i = 0; i < real.size(); ++i) {
    running += real[i] / total;
    const std::int64_t rounded = i + 1 == real.size() ? kWeightOne : std::llround(running * kWeightOne);
    taps.weights[i] = static_cast<std::int32_t>(rounded - rounded_before);
    rounded_before = rounded;
  }
  return taps;
}

double sinc(double x) {
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) {
  if (x == 0) return 1;
  if (std::abs(x) >= 3) return 0;
  return sinc(x) * sinc(x / 3);
}

AxisTaps lanczos_taps(std::uint32_t source, std::uint32_t target) {
  const double ratio = static_cast<double>(source) / target;
  const double widen = std::max(ratio, 1.0);
  const double support = 3 * widen;
  AxisTaps axis(target);
  std::vector<double> real;
  for (std::uint32_t t = 0; t < target; ++t) {
    const double centre = (t + 0.5) * ratio;
    const auto first = static_cast<std::uint32_t>(std::max(0.0, std::floor(centre - support)));
    const auto end = static_cast<std::uint32_t>(std::min<double>(source, std::ceil(centre + support)));
    real.clear();
    for (std::uint32_t s = first; s < end; ++s) real.push_back(lanczos3((s + 0.5 - centre) / widen));
    axis[t] = fixed_point(first, real);
  }
  return axis;
}

// Target t takes the equal mean of sources [ceil(t × source / target), ceil((t + 1) × source / target)).
AxisTaps area_taps(std::uint32_t source, std::uint32_t target) {
  AxisTaps axis(target);
  const auto start = [&](std::uint64_t t) {
    return static_cast<std::uint32_t>((t * source + target - 1) / target);
  };
  for (std::uint32_t t = 0; t < target; ++t) {
    const std::uint32_t first = start(t);
    axis[t] = fixed_point(first, std::vector<double>(start(t + 1) - first, 1.0));
  }
  return axis;
}

// Pixel centres aligned; beyond the outer centres the edge pixel is repeated.
AxisTaps linear_taps(std::uint32_t source, std::uint32_t target) {
  const double ratio = static_cast<double>(source) / target;
  AxisTaps axis(target);
  for (std::uint32_t t = 0; t < target; ++t) {
    const double at = std::clamp((t + 0.5) * ratio - 0.5, 0.0, static_cast<double>(source - 1));
    const auto first = static_cast<std::uint32_t>(at);
    const double fraction = at - first;
    axis[t] = first + 1 < source ? fixed_point(first, {1 - fraction, fraction}) : fixed_point(first, {1.0});
  }
  return axis;
}

std::uint8_t to_sample(std::int32_t accumulated) {
  return static_cast<std::uint8_t>(std::clamp((accumulated + (kWeightOne >> 1)) >> kWeightBits, 0, 255));
}

// The hot loop is built twice, for AVX2 and for the x86-64 baseline; the processor's own choice
// is taken when the program loads. Not under ThreadSanitizer: the loader runs the choice before
// that runtime is set up, which crashes every program linking this library.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define TIRNA_RESAMPLING_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TIRNA_RESAMPLING_CLONES
#endif

constexpr std::size_t kBlock = 16;

// target[i] = the sum over k of weights[k] × source[k × stride + i], for i below `length`. Blocks
// of 16 samples keep their sums in registers while the source lines stream past.
TIRNA_RESAMPLING_CLONES
void weigh_lines(const std::uint8_t* source, std::size_t stride, const std::int32_t* weights, std::size_t taps,
                 std::uint8_t* target, std::size_t length) {
  std::size_t i = 0;
  for (; i + kBlock <= length; i += kBlock) {
    std::int32_t sum[kBlock] = {};
    const std::uint8_t* line = source + i;
    for (std::size_t k = 0; k < taps; ++k, line += stride) {
      const std::int32_t w = weights[k];
      for (std::size_t j = 0; j < kBlock; ++j) sum[j] += w * line[j];
    }
    for (std::size_t j = 0; j < kBlock; ++j) target[i + j] = to_sample(sum[j]);
  }
  for (; i < length; ++i) {
    std::int32_t sum = 0;
    for (std::size_t k = 0; k < taps; ++k) sum += weights[k] * source[k * stride + i];
    target[i] = to_sample(sum);
  }
}

// Each target row as the weighted sum of whole source rows.
Image scale_rows(const PixelView& view, const AxisTaps& rows) {
  const std::size_t row_bytes = static_cast<std::size_t>(view.width) * view.channels;
  Image out{view.width, static_cast<std::uint32_t>(rows.size()), view.channels, common::Bytes(row_bytes * rows.size())};
  for (std::size_t t = 0; t < rows.size(); ++t) {
    weigh_lines(view.row(rows[t].first), view.stride, rows[t].weights.data(), rows[t].weights.size(),
                out.pixels.data() + t * row_bytes, row_bytes);
  }
  return out;
}

// Columns are weighed like rows: a strip of 16 rows is interleaved so that each source column of
// the strip is one line of 16 pixels, and a target column of the strip is then a weighted sum of
// consecutive lines, 16 × channels samples at a time.
template <std::size_t Channels>
Image scale_columns_of(const PixelView& view, const AxisTaps& columns) {
  constexpr std::uint32_t kStrip = 16;
  constexpr std::size_t kLine = kStrip * Channels;
  const auto width = static_cast<std::uint32_t>(columns.size());
  const std::size_t row_bytes = static_cast<std::size_t>(width) * Channels;
  Image out{width, view.height, Channels, common::Bytes(row_bytes * view.height)};
  common::Bytes strip(view.width * kLine);
  std::uint8_t weighed[kLine];
  for (std::uint32_t top = 0; top < view.height; top += kStrip) {
    const std::uint32_t rows = std::min(kStrip, view.height - top);
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint8_t* from = view.row(top + r);
      std::uint8_t* to = strip.data() + r * Channels;
      for (std::uint32_t x = 0; x < view.width; ++x, from += Channels, to += kLine) {
        for (std::size_t c = 0; c < Channels; ++c) to[c] = from[c];
      }
    }
    std::uint8_t* target = out.pixels.data() + top * row_bytes;
    for (std::uint32_t t = 0; t < width; ++t, target += Channels) {
      const Taps& taps = columns[t];
      weigh_lines(strip.data() + taps.first * kLine, kLine, taps.weights.data(), taps.weights.size(), weighed, kLine);
      for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < Channels; ++c) target[r * row_bytes + c] = weighed[r * Channels + c];
      }
    }
  }
  return out;
}

Image scale_columns(const PixelView& view, const AxisTaps& columns) {
  switch (view.channels) {
    case 1: return scale_columns_of<1>(view, columns);
    case 2: return scale_columns_of<2>(view, columns);
    case 3: return scale_columns_of<3>(view, columns);
    default: return scale_columns_of<4>(view, columns);
  }
}

Image copy_of(const PixelView& view) {
  const std::size_t row_bytes = static_cast<std::size_t>(view.width) * view.channels;
  Image out{view.width, view.height, view.channels, common::Bytes(row_bytes * view.height)};
  for (std::uint32_t y = 0; y < view.height; ++y) {
    std::copy_n(view.row(y), row_bytes, out.pixels.data() + y * row_bytes);
  }
  return out;
}

// Rows first, then columns: a reduction thus sums the wide source rows with vector arithmetic and
// leaves the per-pixel column pass the smaller picture. An axis that keeps its size is not touched.
template <class MakeTaps>
Image scale(const PixelView& view, PictureSize size, MakeTaps make_taps) {
  if (size.width == 0 || size.height == 0 || view.width == 0 || view.height == 0) {
    return {size.width, size.height, view.channels, {}};
  }
  Image rows_done;
  PixelView source = view;
  if (size.height != view.height) {
    rows_done = scale_rows(view, make_taps(view.height, size.height));
    source = view_of(rows_done);
  }
  if (size.width != view.width) return scale_columns(source, make_taps(view.width, size.width));
  return size.height != view.height ? std::move(rows_done) : copy_of(view);
}

}  // namespace

PictureSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t box) noexcept {
  if (width == 0 || height == 0) return {};
  const auto other = [box](std::uint64_t shorter, std::uint64_t longer) {
    const std::uint64_t rounded = (2 * shorter * box + longer) / (2 * longer);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(rounded, 1));
  };
  if (width >= height) return {box, other(height, width)};
  return {other(width, height), box};
}

Image scale_lanczos3(const PixelView& view, PictureSize size) { return scale(view, size, lanczos_taps); }

Image scale_thumbnail(const PixelView& view, PictureSize size) {
  return scale(view, size, [](std::uint32_t source, std::uint32_t target) {
    return target < source ? area_taps(source, target) : linear_taps(source, target);
  });
}

}  // namespace tirna::backend
