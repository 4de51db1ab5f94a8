#pragma once
// JPEG files a hostile sender could make: written by libjpeg-turbo, then given the frame header of
// a far larger picture or a train of empty scans. Every one is a well-formed file up to its
// lie, so a decoder must refuse it by its limits, not by a parse error.

#include <cstdint>
#include <vector>

namespace tirna::testing {

// A baseline JPEG of a 16 × 16 picture whose frame header claims `width` × `height`.
std::vector<std::uint8_t> baseline_jpeg_claiming(std::uint16_t width, std::uint16_t height);

// A progressive JPEG of a 16 × 16 picture whose frame header claims `width` × `height`, with
// `empty_scans` more scans before its end that repeat its first scan's header and carry no data:
// a decoder that goes on after a warning makes a pass over the claimed picture for each.
std::vector<std::uint8_t> progressive_jpeg_with_empty_scans(std::uint16_t width, std::uint16_t height,
                                                            int empty_scans);

}  // namespace tirna::testing
