#include "textures/builtin_emoji.hpp"

#include "tirna/backend/media/builtin_emoji.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

const NamedTexture* decode_builtin_emoji(EmojiTextures& cache, std::string_view emoji) {
  if (!backend::builtin_emoji_png(emoji)) return nullptr;
  if (const auto it = cache.find(emoji); it != cache.end()) return &it->second;
  // The pictures are constant bytes of the program, 72 × 72 and about a kilobyte each: decoding
  // one takes microseconds, once per cache. A picture that does not decode stops the program there.
  const auto image = backend::builtin_emoji_image(emoji);
  if (!image) return nullptr;
  auto texture = upload_texture("emoji-" + std::string(emoji), *image);
  if (!texture) return nullptr;  // no window to upload to: drawn as text
  return &cache.emplace(std::string(emoji), std::move(*texture)).first->second;
}

void builtin_emoji_image(EmojiTextures& cache, std::string_view emoji) {
  if (const NamedTexture* t = decode_builtin_emoji(cache, emoji)) {
    platform::ui::set_next_accessible_label(emoji);
    platform::ui::image(t->texture.id(), {16, 16});
  } else {
    platform::ui::label(emoji);
  }
}

}  // namespace tirna::gui
