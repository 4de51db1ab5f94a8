/*
 * Turns a message text into a layout job and reports which spoilers were covered.
 * append_message_text cuts the text at its markup: code goes in whole, a covered spoiler becomes
 * blocks, and the rest passes through append_prose for emoji and mentions. A segment's index links
 * the cover to the `revealed` callback, so remembered indices hold only for the same text.
 */
#include "text/message_text.hpp"

#include <algorithm>
#include <string>

#include "text/mentions.hpp"
#include "tirna/common/unicode_text.hpp"

namespace tirna::gui {

namespace {

void append_prose(platform::ui::TextJob& job, std::string_view text, const platform::ui::TextFormat& format,
                  const MessageTextLook& look, const EmojiKnown& known, const EmojiPicture& picture) {
  for (const TextPiece& piece : split_emoji_shortcodes(text, known)) {
    if (piece.kind == TextPieceKind::Text) {
      layout_message_text(job, piece.text, format, look.mention);
    } else if (const platform::ui::TextureId id = picture(piece.text)) {
      // A null id fails this test, so a known emoji without a texture is written out below with
      // the colons the splitter cut off.
      job.append_image(id, {look.emoji_size, look.emoji_size});
    } else {
      job.append(":" + std::string(piece.text) + ":", format);
    }
  }
}

}  // namespace

std::size_t spoiler_cover_length(std::string_view text) {
  std::size_t characters = 0;
  // next_code_point moves pos forward, so this counts code points, not bytes: "é" in two bytes
  // adds one.
  for (std::size_t pos = 0; pos < text.size(); ++characters) common::next_code_point(text, pos);
  return std::max<std::size_t>(characters, 3);
}

std::vector<SpoilerCover> append_message_text(platform::ui::TextJob& job, std::string_view text,
                                              const MessageTextLook& look, const EmojiKnown& known,
                                              const EmojiPicture& picture, const SpoilerRevealed& revealed) {
  std::vector<SpoilerCover> covers;
  const auto segments = split_message_segments(text);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const MessageSegment& segment = segments[i];
    if (segment.kind == SegmentKind::Code) {
      job.append(segment.text, look.formats[static_cast<std::size_t>(SegmentKind::Code)]);
    } else if (segment.kind == SegmentKind::Spoiler && !revealed(i)) {
      std::string cover;
      for (std::size_t n = spoiler_cover_length(segment.text); n > 0; --n) cover += "▒";
      // The size is read before the append, so it is the index the cover's section will get: with
      // 4 sections in the job, that is 4.
      covers.push_back({job.sections().size(), i});
      job.append(cover, look.formats[static_cast<std::size_t>(SegmentKind::Spoiler)]);
    } else {
      // An uncovered spoiler borrows the plain format, as the spoiler's own entry is for the
      // blocks.
      const SegmentKind kind = segment.kind == SegmentKind::Spoiler ? SegmentKind::Plain : segment.kind;
      append_prose(job, segment.text, look.formats[static_cast<std::size_t>(kind)], look, known, picture);
    }
  }
  return covers;
}

}  // namespace tirna::gui
