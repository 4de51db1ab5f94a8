/*
 * Hands decoded pixels to the platform as a texture and ties the result to a name.
 * load_image_texture only builds the name and leaves the size check and the default filter to
 * upload_texture.
 */
#include "textures/named_texture.hpp"

#include <limits>

#include "tirna/common/message_error.hpp"
#include "tirna/common/try.hpp"

namespace tirna::gui {

common::Result<NamedTexture> upload_texture(std::string name, const backend::DecodedImage& image,
                                            platform::ui::Filter filter) {
  constexpr std::size_t kIntMax = std::numeric_limits<int>::max();
  // The sizes are cast to int below; a larger value would not survive the cast, so it is refused
  // first.
  if (image.width > kIntMax || image.height > kIntMax) return common::fail(common::message_error("gui-texture-create-1"));
  TIRNA_TRY(auto texture, platform::ui::Texture::create(int(image.width), int(image.height), image.rgba, filter));
  return NamedTexture{std::move(name), std::move(texture)};
}

common::Result<NamedTexture> load_image_texture(std::string_view kind, const common::Uuid& id,
                                                const backend::DecodedImage& image) {
  return upload_texture(std::string(kind) + "-" + id.to_string(), image);
}

}  // namespace tirna::gui
