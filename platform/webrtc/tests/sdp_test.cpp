// The layer's SDP reading and its two edits of the stack's descriptions.

#include <gtest/gtest.h>

#include "tirna/platform/webrtc/sdp.hpp"

namespace tirna::platform::webrtc::sdp {
namespace {

// Feeds fixed session descriptions to the SDP functions, with no stack or connection involved. The
// first two tests share this offer: one reads it directly, the other uses it as the source of
// extension ids for an answer. The tests of the edits read the edited text back through
// media_sections, so they rely on the parsing checked first, and search the raw text where a
// line's exact form or place matters.
const std::string kOffer =
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE a0 v1\r\n"
    "a=fingerprint:sha-256 ab:cd\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:a0\r\na=sendonly\r\n"
    "a=extmap:7 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=extmap:13 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=msid:stream-1 voice-1\r\na=ssrc:42 cname:x\r\n"
    "m=video 0 UDP/TLS/RTP/SAVPF 96\r\na=bundle-only\r\na=mid:v1\r\na=recvonly\r\n"
    "a=extmap:3 urn:ietf:params:rtp-hdrext:toffset\r\n"
    "m=video 0 UDP/TLS/RTP/SAVPF 96\r\na=mid:v2\r\na=sendrecv\r\na=ssrc:7 msid:s2 t2\r\n";

TEST(Sdp, MediaSections) {
  const auto sections = media_sections(kOffer);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].mid, "a0");
  EXPECT_EQ(sections[0].direction, Direction::sendonly);
  EXPECT_EQ(sections[0].msid_stream, "stream-1");
  EXPECT_EQ(sections[0].msid_track, "voice-1");
  EXPECT_EQ(sections[0].ssrcs, std::vector<std::uint32_t>{42});
  EXPECT_TRUE(sends(sections[0]));
  EXPECT_FALSE(sections[1].rejected) << "port 0 of a bundle-only section";
  EXPECT_FALSE(sends(sections[1]));
  EXPECT_TRUE(sections[2].rejected);
  // The section says sendrecv, but a rejected one counts as not sending whatever its direction.
  EXPECT_FALSE(sends(sections[2]));
  EXPECT_EQ(sections[2].msid_track, "t2") << "named by its ssrc line";
  // The offer has ab:cd, at session level before any m= line; the reader finds it there and
  // returns the digits in upper case.
  EXPECT_EQ(fingerprints(kOffer), (std::vector<Fingerprint>{{"sha-256", "AB:CD"}}));
}

TEST(Sdp, AnswerKeepsEveryOfferedExtensionUnderItsId) {
  const std::string answer =
      "v=0\r\ns=-\r\nt=0 0\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:a0\r\na=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\na=recvonly\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:v1\r\na=sendonly\r\n";
  // The answer's audio section has the audio level under id 1 and lacks the offer's id 7. The edit
  // drops 1 and gives both offered lines, 7 and 13, in the offer's order; the video section, which
  // had none, gains 3. The offer's third section has no counterpart in the answer and adds
  // nothing.
  const auto sections = media_sections(with_offered_extmaps(answer, kOffer));
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].extmaps,
            (std::vector<std::string>{"7 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01",
                                      "13 urn:ietf:params:rtp-hdrext:ssrc-audio-level"}));
  EXPECT_EQ(sections[0].direction, Direction::recvonly);
  EXPECT_EQ(sections[1].extmaps, std::vector<std::string>{"3 urn:ietf:params:rtp-hdrext:toffset"});
}

TEST(Sdp, TrackNamesReplaceTheStacksOwn) {
  const std::string stack =
      "v=0\r\ns=-\r\nt=0 0\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio0\r\na=ssrc:42 cname:x\r\na=ssrc:42 msid:webrtctransceiver0 x\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video1\r\na=ssrc:43 cname:x\r\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:application2\r\n";
  // Names are keyed by SSRC, so a section is found through its a=ssrc lines: 42 leads to the audio
  // section, 43 to the video section, which had no msid before.
  const std::string named = with_track_names(stack, {{42, {"s", "voice"}}, {43, {"s", "camera"}}});
  const auto sections = media_sections(named);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].msid_track, "voice");
  EXPECT_EQ(sections[1].msid_track, "camera");
  EXPECT_EQ(sections[1].msid_stream, "s");
  EXPECT_EQ(named.find("webrtctransceiver0"), std::string::npos);
  // The section-level name goes directly after the mid line, and the name is also given per SSRC,
  // as checked next for 43.
  EXPECT_NE(named.find("a=mid:audio0\r\na=msid:s voice\r\n"), std::string::npos);
  EXPECT_NE(named.find("a=ssrc:43 msid:s camera\r\n"), std::string::npos);
  // The data section has no SSRC, so no entry applies to it.
  EXPECT_EQ(sections[2].msid_track, "");

  // A section left free names no track, not even the stack's own.
  const std::string free = with_track_names(stack, {{42, {}}, {43, {"s", "camera"}}});
  EXPECT_EQ(media_sections(free)[0].msid_track, "");
  EXPECT_EQ(media_sections(free)[0].msid_stream, "");
  EXPECT_EQ(free.find("msid:webrtctransceiver0"), std::string::npos);
  // Only the naming goes: the SSRC's cname line has to survive.
  EXPECT_NE(free.find("a=ssrc:42 cname:x\r\n"), std::string::npos);
  EXPECT_EQ(media_sections(free)[1].msid_track, "camera");
}

}  // namespace
}  // namespace tirna::platform::webrtc::sdp
