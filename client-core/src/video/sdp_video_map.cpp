/*
 * Finds which media sections of an SDP text carry the program's camera and screen tracks, and maps
 * each such section's mid to "camera" or "screen". The text is read once, line by line, with the
 * current section's mid as the state carried between lines.
 */
#include "tirna/core/video/sdp_video_map.hpp"

#include <optional>

namespace tirna::core::video {
namespace {

constexpr std::string_view kSpace = " \t\r\n\f\v";

// Text of nothing but white space gives an empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The second white-space separated word of the line.
std::string_view second_word(std::string_view line) {
  auto end_first = line.find_first_of(kSpace);
  if (end_first == std::string_view::npos) return {};
  const auto start = line.find_first_not_of(kSpace, end_first);
  if (start == std::string_view::npos) return {};
  const auto end = line.find_first_of(kSpace, start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

std::map<std::string, std::string> video_sources_from_sdp(std::string_view sdp) {
  std::map<std::string, std::string> sources;
  std::optional<std::string> mid;
  while (!sdp.empty()) {
    const auto newline = sdp.find('\n');
    std::string_view line = sdp.substr(0, newline);
    // The last line may lack a newline; the remainder then becomes empty and ends the loop.
    sdp = newline == std::string_view::npos ? std::string_view{} : sdp.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    if (line.starts_with("m=")) {
      // A new section forgets the previous mid, so its tracks cannot be credited to the section
      // before it.
      mid.reset();
    } else if (line.starts_with("a=mid:")) {
      mid = std::string(trim(line.substr(6)));
    } else if (line.starts_with("a=msid:")) {
      const std::string_view track = second_word(line);
      const char* value = track == "tirna-camera-track" ? "camera" : track == "tirna-screen-track" ? "screen" : nullptr;
      // The mid line must come before the msid line in its section, or the track is skipped. A
      // repeated mid takes the later value.
      if (value != nullptr && mid) sources[*mid] = value;
    }
  }
  return sources;
}

}  // namespace tirna::core::video
