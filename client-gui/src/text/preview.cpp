/*
 * Reduces a message text to one line by trying its structured forms before reading it as prose. A
 * forward is unwrapped first, so what it carries goes through the same sticker and file checks.
 * Text that matches neither loses its markup, has its spoilers masked and its white space
 * collapsed.
 */
#include "text/preview.hpp"

#include "text/segments.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/forwarded.hpp"
#include "tirna/core/wire/sticker.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {
namespace {

constexpr std::string_view kSpoilerMask = "\u2592\u2592\u2592";

// The words of `text` (split at Unicode white space) joined by single spaces.
std::string single_spaced(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  const auto flush = [&](std::size_t end) {
    // White space at the start, at the end or next to other white space leaves an empty word here.
    // Skipping it means " a  b " gives "a b".
    if (end <= word_start) return;
    if (!out.empty()) out += ' ';
    out.append(text.substr(word_start, end - word_start));
  };
  while (pos < text.size()) {
    const std::size_t at = pos;
    const UChar32 c = common::next_code_point(text, pos);
    if (common::is_white_space(c)) {
      flush(at);
      word_start = pos;
    }
  }
  flush(text.size());
  return out;
}

std::string plain_preview(std::string_view text) {
  std::string joined;
  for (const MessageSegment& s : split_message_segments(text)) {
    joined.append(s.kind == SegmentKind::Spoiler ? kSpoilerMask : s.text);
  }
  // Segments are joined before the spacing is tidied, so a word cut by markup stays whole:
  // "a**b**" gives "ab".
  return single_spaced(joined);
}

}  // namespace

std::string message_preview(std::string_view text) {
  // Declared outside the block below because text becomes a view into it and is read until the
  // function returns.
  std::string inner;
  if (auto forwarded = core::parse_forwarded(text)) {
    inner = std::move(forwarded->inner);
    text = inner;
  }
  if (core::parse_sticker(text)) return std::string(i18n::tr("gui-sticker-preview"));
  if (auto file = core::parse_file_ref(text)) {
    if (file->is_image()) return std::string(i18n::tr("gui-app-message-preview-1"));
    if (file->mime.starts_with("audio/")) return std::string(i18n::tr("gui-app-message-preview-2"));
    return "📎 " + common::without_disguising_characters(file->name);
  }
  return plain_preview(text);
}

}  // namespace tirna::gui
