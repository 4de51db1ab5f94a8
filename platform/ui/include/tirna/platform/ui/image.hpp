#pragma once
// Pictures in memory, PNG files, and the comparison of a picture with a stored one.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tirna/common/error.hpp"

namespace tirna::platform::ui {

// Straight RGBA pixels, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

common::Result<void> write_png(const Image& image, const std::filesystem::path& path);
common::Result<Image> read_png(const std::filesystem::path& path);

struct ImageDifference {
  bool same_size = false;
  std::size_t differing_pixels = 0;  // pixels with a channel off by more than the tolerance
  int largest_delta = 0;             // largest difference of one channel
  double differing_fraction(const Image& image) const;
};

ImageDifference compare_images(const Image& a, const Image& b, int channel_tolerance);

// Whether `image` looks like the PNG stored at `path`: the same size, and at most
// `max_differing_fraction` of the pixels off by more than `channel_tolerance` in some channel
// (text edges drawn a little differently by another rasteriser build stay within it).
bool matches_stored_png(const Image& image, const std::filesystem::path& path, int channel_tolerance = 40,
                        double max_differing_fraction = 0.01);

}  // namespace tirna::platform::ui
