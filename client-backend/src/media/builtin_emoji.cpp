/*
 * Finds a built-in emoji's PNG by exact string match and decodes it on request. An unknown emoji
 * gives nothing, while a built-in picture that does not decode to the expected size ends the
 * program.
 */
#include "tirna/backend/media/builtin_emoji.hpp"

#include <cstdlib>

#include "builtin_emoji_data.hpp"
#include "tirna/backend/media/decode_image.hpp"
#include "tirna/common/diagnostics.hpp"

namespace tirna::backend {

std::optional<common::ByteView> builtin_emoji_png(std::string_view emoji) {
  for (std::size_t i = 0; i < kBuiltinEmoji.size(); ++i) {
    // Both arrays share the index, so a change to one needs the same change in the other.
    if (kBuiltinEmoji[i] == emoji) return builtin_emoji_data::kPictures[i];
  }
  return std::nullopt;
}

std::optional<DecodedImage> builtin_emoji_image(std::string_view emoji) {
  const auto png = builtin_emoji_png(emoji);
  if (!png) return std::nullopt;
  auto image = decode_image(*png);
  if (!image || image->width != kBuiltinEmojiSide || image->height != kBuiltinEmojiSide) {
    common::write_diagnostic("встроенный emoji PNG всегда валиден");
    std::abort();
  }
  return std::move(*image);
}

}  // namespace tirna::backend
