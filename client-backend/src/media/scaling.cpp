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

// Rounds the real weights of one target pixel to fixed point summing exactly to one, the rounding
// remainder given to the largest weight.
Taps fixed_point(std::uint32_t first, const std::vector<double>& real) {
  double total = 0;
  for (double w : real) total += w;
  Taps taps{first, std::vector<std::int32_t>(real.size())};
  std::int64_t sum = 0;
  std::size_t largest = 0;
  for (std::size_t i = 0; i < real.size(); ++i) {
    taps.weights[i] = static_cast<std::int32_t>(std::lround(real[i] / total * kWeightOne));
    sum += taps.weights[i];
    if (real[i] > real[largest]) largest = i;
  }
  taps.weights[largest] += static_cast<std::int32_t>(kWeightOne - sum);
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

// Each target row as the weighted sum of source rows, across the whole row at once.
Image scale_rows(const PixelView& view, const AxisTaps& rows) {
  const std::size_t row_bytes = static_cast<std::size_t>(view.width) * view.channels;
  Image out{view.width, static_cast<std::uint32_t>(rows.size()), view.channels, common::Bytes(row_bytes * rows.size())};
  std::vector<std::int32_t> sum(row_bytes);
  for (std::size_t t = 0; t < rows.size(); ++t) {
    std::fill(sum.begin(), sum.end(), 0);
    for (std::size_t k = 0; k < rows[t].weights.size(); ++k) {
      const std::int32_t w = rows[t].weights[k];
      const std::uint8_t* source = view.row(rows[t].first + static_cast<std::uint32_t>(k));
      for (std::size_t i = 0; i < row_bytes; ++i) sum[i] += w * source[i];
    }
    std::uint8_t* target = out.pixels.data() + t * row_bytes;
    for (std::size_t i = 0; i < row_bytes; ++i) target[i] = to_sample(sum[i]);
  }
  return out;
}

template <int Channels>
void scale_row(const std::uint8_t* source, std::uint8_t* target, const AxisTaps& columns) {
  for (const Taps& taps : columns) {
    std::int32_t sum[Channels] = {};
    const std::uint8_t* pixel = source + static_cast<std::size_t>(taps.first) * Channels;
    for (std::size_t k = 0; k < taps.weights.size(); ++k, pixel += Channels) {
      for (int c = 0; c < Channels; ++c) sum[c] += taps.weights[k] * pixel[c];
    }
    for (int c = 0; c < Channels; ++c) *target++ = to_sample(sum[c]);
  }
}

template <int Channels>
Image scale_columns_of(const PixelView& view, const AxisTaps& columns) {
  const auto width = static_cast<std::uint32_t>(columns.size());
  const std::size_t row_bytes = static_cast<std::size_t>(width) * Channels;
  Image out{width, view.height, Channels, common::Bytes(row_bytes * view.height)};
  for (std::uint32_t y = 0; y < view.height; ++y) {
    scale_row<Channels>(view.row(y), out.pixels.data() + y * row_bytes, columns);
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
