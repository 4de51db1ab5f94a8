/*
 * Makes small valid JPEGs with libjpeg-turbo and then edits their bytes so that the headers
 * promise more than the data holds. A walk over the header segments finds the frame header, whose
 * size fields are overwritten in place, and for the progressive kind also the first scan header,
 * which is copied many times before the end marker. The compressed data itself is never touched.
 */
#include "tirna/testing/hostile_pictures.hpp"

#include <turbojpeg.h>

#include <stdexcept>

namespace tirna::testing {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kBaselineFrame = 0xC0;
constexpr std::uint8_t kProgressiveFrame = 0xC2;
constexpr std::uint8_t kStartOfScan = 0xDA;

// The samples repeat 90, 120, 150, one flat colour. On failure the empty range is copied, and both
// libjpeg-turbo objects are released before the throw.
Bytes small_jpeg(int flags) {
  std::vector<unsigned char> rgb(16 * 16 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(90 + 30 * (i % 3));
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int failed = tjCompress2(handle, rgb.data(), 16, 0, 16, TJPF_RGB, &out, &size, TJSAMP_444, 90, flags);
  Bytes bytes(out, out + (failed == 0 ? size : 0));
  tjFree(out);
  tjDestroy(handle);
  if (failed != 0) throw std::runtime_error("libjpeg-turbo could not write the picture");
  return bytes;
}

// The length is big-endian and counts its own two bytes but not the marker: 00 11 means 17, so the
// next segment starts 19 bytes on.
std::size_t segment_length(const Bytes& jpeg, std::size_t marker) {
  return std::size_t{jpeg.at(marker + 2)} << 8 | jpeg.at(marker + 3);
}

// The offset of the first segment of `kind` among the headers (before the first scan's data).
std::size_t find_segment(const Bytes& jpeg, std::uint8_t kind) {
  // Starts after the two-byte start-of-image marker. The walk must stop at the first scan, since
  // compressed data follows it without a length.
  for (std::size_t at = 2; at + 4 <= jpeg.size(); at += 2 + segment_length(jpeg, at)) {
    if (jpeg[at] != kMarker) break;
    if (jpeg[at + 1] == kind) return at;
    if (jpeg[at + 1] == kStartOfScan) break;
  }
  throw std::runtime_error("no such segment among the JPEG headers");
}

Bytes claiming(Bytes jpeg, std::uint8_t frame, std::uint16_t width, std::uint16_t height) {
  const std::size_t at = find_segment(jpeg, frame);  // length, precision, height, width
  // A height of 4000 is 0x0FA0 and is stored as 0F, then A0.
  jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
  jpeg[at + 6] = static_cast<std::uint8_t>(height);
  jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
  jpeg[at + 8] = static_cast<std::uint8_t>(width);
  return jpeg;
}

}  // namespace

std::vector<std::uint8_t> baseline_jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  return claiming(small_jpeg(0), kBaselineFrame, width, height);
}

std::vector<std::uint8_t> progressive_jpeg_with_empty_scans(std::uint16_t width, std::uint16_t height,
                                                            int empty_scans) {
  Bytes jpeg = claiming(small_jpeg(TJFLAG_PROGRESSIVE), kProgressiveFrame, width, height);
  const std::size_t scan = find_segment(jpeg, kStartOfScan);
  // Marker and header only, without the scan's data: a three-component header has length 12, so 14
  // bytes are copied.
  const Bytes scan_header(jpeg.begin() + std::ptrdiff_t(scan), jpeg.begin() + std::ptrdiff_t(scan + 2 + segment_length(jpeg, scan)));
  Bytes scans;
  for (int i = 0; i < empty_scans; ++i) scans.insert(scans.end(), scan_header.begin(), scan_header.end());
  jpeg.insert(jpeg.end() - 2, scans.begin(), scans.end());  // before the end-of-image marker
  return jpeg;
}

}  // namespace tirna::testing
