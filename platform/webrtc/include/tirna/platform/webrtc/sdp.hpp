#pragma once
// Reading and editing SDP texts line by line: what the layer needs from a description (each media
// section's mid, kind, direction and msid; the DTLS fingerprints) and the two edits it makes to
// the stack's own descriptions (the tracks' msid lines, the offered header-extension ids).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tirna::platform::webrtc::sdp {

enum class Direction { sendrecv, sendonly, recvonly, inactive };

struct MediaSection {
  std::string media;  // "audio", "video", "application"
  std::string mid;
  Direction direction = Direction::sendrecv;  // the session's when the section names none
  bool rejected = false;                      // port 0
  std::string msid_stream;
  std::string msid_track;
  std::vector<std::uint32_t> ssrcs;
  std::vector<std::string> extmaps;  // the values after "a=extmap:", in order
};

std::vector<MediaSection> media_sections(std::string_view sdp);

// Whether the side that wrote a section sends media on it.
bool sends(const MediaSection& section);

struct Fingerprint {
  std::string algorithm;  // lower case, "sha-256"
  std::string value;      // upper-case hex pairs joined by ':'
  bool operator==(const Fingerprint&) const = default;
};
// Every "a=fingerprint:" line, session and media level, in order.
std::vector<Fingerprint> fingerprints(std::string_view sdp);

struct TrackName {
  std::string stream_id;
  std::string track_id;
};
// Each section that carries one of `by_ssrc`'s SSRCs gets exactly one "a=msid:<stream> <track>"
// line and "a=ssrc:<n> msid:<stream> <track>" for its SSRCs, in place of the stack's own names;
// under an empty name (both ids empty) it names no track at all.
std::string with_track_names(std::string_view sdp, const std::map<std::uint32_t, TrackName>& by_ssrc);

// Each section of `answer` takes the "a=extmap:" lines of the offer's section with the same mid in
// place of its own, so every offered extension keeps the offer's id.
std::string with_offered_extmaps(std::string_view answer, std::string_view offer);

// Whether the description has an "m=application" (data channel) section.
bool has_data_section(std::string_view sdp);

// The values of every "a=candidate:" line.
std::vector<std::string> candidates(std::string_view sdp);

}  // namespace tirna::platform::webrtc::sdp
