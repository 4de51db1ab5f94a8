/*
 * Reads SDP text into media sections, fingerprints and candidates, and rewrites it to set track
 * names or header extensions. The readers walk views into the caller's text and copy out what they
 * return. The two rewriters split the text into owned lines, the session part first, edit it
 * section by section and join the result with CRLF line ends. Sections are matched by SSRC for
 * names and by mid for extensions. No state is kept between calls.
 */
#include "tirna/platform/webrtc/sdp.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace tirna::platform::webrtc::sdp {

namespace {

// The lines of a description without their line ends.
std::vector<std::string_view> lines_of(std::string_view sdp) {
  // The views point into sdp, so that text must outlive them. Blank lines are dropped, and a last
  // line without a newline still counts.
  std::vector<std::string_view> lines;
  while (!sdp.empty()) {
    const auto end = sdp.find('\n');
    std::string_view line = sdp.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    sdp.remove_prefix(end + 1);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::optional<Direction> direction_of(std::string_view line) {
  if (line == "a=sendrecv") return Direction::sendrecv;
  if (line == "a=sendonly") return Direction::sendonly;
  if (line == "a=recvonly") return Direction::recvonly;
  if (line == "a=inactive") return Direction::inactive;
  return std::nullopt;
}

// The whole text must be decimal digits that fit 32 bits: "4369" gives 4369, while an empty text,
// "12a" and "4294967296" give none.
std::optional<std::uint32_t> number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The SSRC of an "a=ssrc:<n> …" line.
std::optional<std::uint32_t> ssrc_of(std::string_view line) {
  if (!line.starts_with("a=ssrc:")) return std::nullopt;
  line.remove_prefix(7);
  return number(line.substr(0, line.find(' ')));
}

// Sections as line ranges: the session part first, then one per "m=" line.
std::vector<std::vector<std::string>> split_sections(std::string_view sdp) {
  // Starting with one part makes the session part exist even when it is empty;
  // with_offered_extmaps relies on that to tell it from the media sections.
  std::vector<std::vector<std::string>> parts(1);
  for (const auto line : lines_of(sdp)) {
    if (line.starts_with("m=")) parts.emplace_back();
    parts.back().emplace_back(line);
  }
  return parts;
}

std::string mid_of(const std::vector<std::string>& section) {
  for (const auto& line : section) {
    if (line.starts_with("a=mid:")) return line.substr(6);
  }
  return {};
}

}  // namespace

std::vector<MediaSection> media_sections(std::string_view sdp) {
  std::vector<MediaSection> sections;
  // The direction SDP assumes when none is given; a session-level line replaces it for the
  // sections that follow, and a section's own line overrides both.
  Direction session_direction = Direction::sendrecv;
  for (const auto line : lines_of(sdp)) {
    if (line.starts_with("m=")) {
      MediaSection section;
      section.direction = session_direction;
      std::string_view rest = line.substr(2);
      section.media = std::string(rest.substr(0, rest.find(' ')));
      // "audio 9 RTP/SAVPF 111" becomes "9 RTP/SAVPF 111", whose first word is the port. With no
      // space, npos + 1 wraps to 0 and nothing is cut.
      rest.remove_prefix(std::min(rest.size(), rest.find(' ') + 1));
      section.rejected = rest.substr(0, rest.find(' ')) == "0";
      sections.push_back(std::move(section));
      continue;
    }
    if (sections.empty()) {
      if (auto direction = direction_of(line)) session_direction = *direction;
      continue;
    }
    MediaSection& section = sections.back();
    if (auto direction = direction_of(line)) {
      section.direction = *direction;
    } else if (line == "a=bundle-only") {
      section.rejected = false;  // port 0 in an offer of a bundled section
    } else if (line.starts_with("a=mid:")) {
      section.mid = std::string(line.substr(6));
    } else if (line.starts_with("a=msid:")) {
      std::string_view value = line.substr(7);
      const auto space = value.find(' ');
      section.msid_stream = std::string(value.substr(0, space));
      section.msid_track = space == std::string_view::npos ? "" : std::string(value.substr(space + 1));
    } else if (line.starts_with("a=extmap:")) {
      section.extmaps.emplace_back(line.substr(9));
    } else if (auto ssrc = ssrc_of(line)) {
      // One SSRC can have several attribute lines, such as cname and msid, but is listed once, in
      // order of first appearance.
      if (std::find(section.ssrcs.begin(), section.ssrcs.end(), *ssrc) == section.ssrcs.end()) {
        section.ssrcs.push_back(*ssrc);
      }
      // "a=ssrc:<n> msid:<stream> <track>" names the track when no "a=msid:" line does.
      const std::string_view value = line.substr(line.find(' ') + 1);
      // Applies while no track name is known; a later "a=msid:" line still replaces these names.
      if (value.starts_with("msid:") && section.msid_track.empty()) {
        const std::string_view names = value.substr(5);
        const auto space = names.find(' ');
        section.msid_stream = std::string(names.substr(0, space));
        if (space != std::string_view::npos) section.msid_track = std::string(names.substr(space + 1));
      }
    }
  }
  return sections;
}

bool sends(const MediaSection& section) {
  return !section.rejected && (section.direction == Direction::sendrecv || section.direction == Direction::sendonly);
}

std::vector<Fingerprint> fingerprints(std::string_view sdp) {
  std::vector<Fingerprint> found;
  for (const auto line : lines_of(sdp)) {
    if (!line.starts_with("a=fingerprint:")) continue;
    const std::string_view value = line.substr(14);
    const auto space = value.find(' ');
    if (space == std::string_view::npos) continue;
    Fingerprint fingerprint;
    // Folding the case lets fingerprints be compared as plain strings: "SHA-256 ab:cd" becomes
    // "sha-256" and "AB:CD". The unsigned char cast keeps tolower and toupper defined for bytes
    // above 127.
    for (const char c : value.substr(0, space)) fingerprint.algorithm += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char c : value.substr(space + 1)) fingerprint.value += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    found.push_back(std::move(fingerprint));
  }
  return found;
}

std::string with_track_names(std::string_view sdp, const std::map<std::uint32_t, TrackName>& by_ssrc) {
  std::vector<std::string> out;
  for (auto& section : split_sections(sdp)) {
    const TrackName* name = nullptr;
    std::set<std::uint32_t> ssrcs;
    for (const auto& line : section) {
      if (auto ssrc = ssrc_of(line); ssrc && by_ssrc.contains(*ssrc)) {
        // The section's first SSRC found in by_ssrc decides the name; its other known SSRCs are
        // announced under that same name.
        name = name ? name : &by_ssrc.at(*ssrc);
        ssrcs.insert(*ssrc);
      }
    }
    if (!name) {
      out.insert(out.end(), section.begin(), section.end());
      continue;
    }
    const bool unnamed = name->stream_id.empty() && name->track_id.empty();
    const std::string names = name->stream_id + " " + name->track_id;
    // An entry with both names empty strips the section's msid lines and adds none, so it counts
    // as named from the start.
    bool named = unnamed;
    for (const auto& line : section) {
      if (line.starts_with("a=msid:")) continue;
      // Old names go for every SSRC of the section, known or not, while other attributes such as
      // cname stay.
      if (auto ssrc = ssrc_of(line); ssrc && line.find(" msid:") != std::string::npos) continue;
      out.push_back(line);
      if (!named && line.starts_with("a=mid:")) {
        out.push_back("a=msid:" + names);
        named = true;
      }
    }
    if (unnamed) continue;
    // A section without a mid line offered no place for the name, so it goes at the end.
    if (!named) out.push_back("a=msid:" + names);
    // Stream "s", track "t" and SSRC 4369 give "a=ssrc:4369 msid:s t"; the set yields one such
    // line per SSRC, in ascending order.
    for (const auto ssrc : ssrcs) out.push_back("a=ssrc:" + std::to_string(ssrc) + " msid:" + names);
  }
  return joined(out);
}

std::string with_offered_extmaps(std::string_view answer, std::string_view offer) {
  std::map<std::string, std::vector<std::string>> offered;
  for (const auto& section : split_sections(offer)) {
    std::vector<std::string> extmaps;
    for (const auto& line : section) {
      if (line.starts_with("a=extmap:")) extmaps.push_back(line);
    }
    offered[mid_of(section)] = std::move(extmaps);
  }
  std::vector<std::string> out;
  bool first = true;
  for (auto& section : split_sections(answer)) {
    if (first) {  // the session part
      out.insert(out.end(), section.begin(), section.end());
      first = false;
      continue;
    }
    const auto found = offered.find(mid_of(section));
    if (found == offered.end()) {
      out.insert(out.end(), section.begin(), section.end());
      continue;
    }
    bool placed = false;
    for (const auto& line : section) {
      // The answer's own extension lines give way to the offer's, ids included: an offered
      // "a=extmap:5 urn:x" stands where the answer had "a=extmap:3 urn:x". A section whose mid was
      // not offered keeps its own.
      if (line.starts_with("a=extmap:")) continue;
      out.push_back(line);
      if (!placed && line.starts_with("a=mid:")) {
        out.insert(out.end(), found->second.begin(), found->second.end());
        placed = true;
      }
    }
  }
  return joined(out);
}

bool has_data_section(std::string_view sdp) {
  const auto sections = media_sections(sdp);
  // Goes by the media type alone, so a data section with port 0 counts too.
  return std::any_of(sections.begin(), sections.end(), [](const MediaSection& section) { return section.media == "application"; });
}

// Gathers the candidates of all sections into one list, without the prefix and without the mid
// they stood under.
std::vector<std::string> candidates(std::string_view sdp) {
  std::vector<std::string> found;
  for (const auto line : lines_of(sdp)) {
    if (line.starts_with("a=candidate:")) found.emplace_back(line.substr(12));
  }
  return found;
}

}  // namespace tirna::platform::webrtc::sdp
