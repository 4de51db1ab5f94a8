#include "text/message_text.hpp"

#include <string>

#include "text/mentions.hpp"

namespace tirna::gui {

void append_message_text(platform::ui::TextJob& job, std::string_view text, const MessageTextLook& look,
                         const EmojiKnown& known, const EmojiPicture& picture) {
  for (const MessageSegment& segment : split_message_segments(text)) {
    const platform::ui::TextFormat& format = look.formats[static_cast<std::size_t>(segment.kind)];
    for (const TextPiece& piece : split_emoji_shortcodes(segment.text, known)) {
      if (piece.kind == TextPieceKind::Text) {
        layout_message_text(job, piece.text, format, look.mention);
      } else if (const platform::ui::TextureId id = picture(piece.text)) {
        job.append_image(id, {look.emoji_size, look.emoji_size});
      } else {
        job.append(":" + std::string(piece.text) + ":", format);
      }
    }
  }
}

}  // namespace tirna::gui
