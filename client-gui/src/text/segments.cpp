/*
 * Cuts text at paired markers and at shortcodes, returning views, so the input has to outlive the
 * result. split_message_segments takes the earliest marker, seeks its partner on the same line,
 * and goes on after the pair or, without a partner, after the marker. split_emoji_shortcodes walks
 * along the bytes and remembers where the ordinary text not yet emitted begins.
 */
#include "text/segments.hpp"

#include <array>

namespace tirna::gui {
namespace {

struct Marker {
  std::string_view text;
  SegmentKind kind;
};

// In order of preference when two start at the same place.
constexpr std::array<Marker, 4> kMarkers = {{
    {"||", SegmentKind::Spoiler},
    {"**", SegmentKind::Strong},
    {"`", SegmentKind::Code},
    {"*", SegmentKind::Emphasis},
}};

bool shortcode_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::vector<MessageSegment> split_message_segments(std::string_view text) {
  std::vector<MessageSegment> out;
  std::string_view rest = text;
  while (true) {
    const std::size_t strong_at = rest.find("**");
    std::size_t best = std::string_view::npos;
    const Marker* chosen = nullptr;
    for (const Marker& m : kMarkers) {
      const std::size_t at = rest.find(m.text);
      // A single star that begins the first "**" is that pair's, not an emphasis.
      if (at == std::string_view::npos || (m.kind == SegmentKind::Emphasis && at == strong_at)) continue;
      if (at < best) {
        best = at;
        chosen = &m;
      }
    }
    if (!chosen) {
      if (!rest.empty()) out.push_back({SegmentKind::Plain, rest});
      return out;
    }
    const std::string_view after = rest.substr(best + chosen->text.size());
    // Without a newline, find gives npos and substr keeps all that is left.
    const std::string_view line = after.substr(0, after.find('\n'));
    const std::size_t close = line.find(chosen->text);
    // An empty pair does not count: in "||||" close is 0, so the first "||" becomes plain and the
    // search resumes at the second.
    if (close != std::string_view::npos && close > 0) {
      if (best > 0) out.push_back({SegmentKind::Plain, rest.substr(0, best)});
      out.push_back({chosen->kind, after.substr(0, close)});
      rest = after.substr(close + chosen->text.size());
    } else {
      // The marker stays with the text before it: "a*b" gives "a*" and then "b". At least the
      // marker leaves rest on each such pass, so the loop ends.
      out.push_back({SegmentKind::Plain, rest.substr(0, best + chosen->text.size())});
      rest = after;
    }
  }
}

std::vector<TextPiece> split_emoji_shortcodes(std::string_view text, const EmojiKnown& known) {
  constexpr std::size_t kMinName = 2;
  constexpr std::size_t kMaxName = 32;
  std::vector<TextPiece> out;
  std::size_t piece_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != ':') {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && shortcode_char(text[end])) ++end;
    const std::size_t len = end - i - 1;
    // The bound on end is tested before text[end] is read, since a name may run to the end of the
    // text.
    if (len >= kMinName && len <= kMaxName && end < text.size() && text[end] == ':' &&
        known(text.substr(i + 1, len))) {
      if (i > piece_start) out.push_back({TextPieceKind::Text, text.substr(piece_start, i - piece_start)});
      out.push_back({TextPieceKind::Emoji, text.substr(i + 1, len)});
      i = end + 1;
      piece_start = i;
    } else {
      // Steps over one byte only, so the closing colon of a refused name can open the next: in
      // "12:30:ok:", if known refuses "30", ":ok:" is still tried.
      ++i;
    }
  }
  if (piece_start < text.size()) out.push_back({TextPieceKind::Text, text.substr(piece_start)});
  return out;
}

}  // namespace tirna::gui
