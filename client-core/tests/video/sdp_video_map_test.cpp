/*
 * Checks that an SDP text becomes a map from a section's mid to "camera" or "screen". Lines count
 * in order: the mid in force is remembered until the next m= line, so an msid adds an entry only
 * after a mid in its own section. Tracks other than the camera and screen ones leave no entry.
 */
#include "tirna/core/video/sdp_video_map.hpp"

#include <gtest/gtest.h>

namespace tirna::core::video {
namespace {

using Map = std::map<std::string, std::string>;

TEST(VideoSourcesFromSdp, MapsEachSectionsMidToItsLocalVideoTrack) {
  struct Case {
    const char* what;
    const char* sdp;
    Map expected;
  };
  // In the first case mid 0 carries the voice track and is left out, the spaces around "2" are
  // trimmed, and the extra ones before the screen track are skipped.
  const Case cases[] = {
      {"three sections, CRLF",
       "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=msid:tirna-voice-stream tirna-voice-track\r\n"
       "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\na=msid:tirna-voice-stream tirna-camera-track\r\n"
       "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid: 2 \r\na=msid:tirna-voice-stream   tirna-screen-track\r\n",
       {{"1", "camera"}, {"2", "screen"}}},
      {"msid before any mid adds nothing", "m=video 9 x 96\na=msid:s tirna-camera-track\na=mid:v\n", {}},
      {"a new m= line forgets the mid", "m=video 9 x 96\na=mid:v\nm=video 9 x 96\na=msid:s tirna-screen-track\n", {}},
      {"a later value for the same mid replaces the earlier",
       "m=video 9 x 96\na=mid:v\na=msid:s tirna-camera-track\na=msid:s tirna-screen-track\n",
       {{"v", "screen"}}},
      {"other tracks and one-word msid lines are ignored",
       "m=video 9 x 96\na=mid:v\na=msid:tirna-camera-track\na=msid:s other-track\n",
       {}},
      {"keys come out sorted",
       "m=video\na=mid:b\na=msid:s tirna-camera-track\nm=video\na=mid:a\na=msid:s tirna-screen-track\n",
       {{"a", "screen"}, {"b", "camera"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(video_sources_from_sdp(c.sdp), c.expected) << c.what;
}

}  // namespace
}  // namespace tirna::core::video
