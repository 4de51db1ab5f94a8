#pragma once
// The moving pictures a source sends in place of a camera or screen when the test pattern is on
// (TIRNA_VIDEO_TEST_PATTERN=1): vertical stripes for the camera, horizontal bands for the screen.

#include <cstdint>

#include "tirna/core/video/video_source.hpp"

namespace tirna::core::video {

// 320 × 240; luma 60 where ((column + 4·i mod 320) / 40) is odd, else 200; U 90, V 170.
I420Frame camera_test_frame(std::uint64_t i);
// 640 × 360; luma 50 where ((row + 3·i mod 360) / 30) is odd, else 180; U 200, V 100.
I420Frame screen_test_frame(std::uint64_t i);

}  // namespace tirna::core::video
