#pragma once
// Pictures uploaded as textures under a name that says what they show ("emoji-👍",
// "user-avatar-<id>", "invite-qr-<link>").

#include <string>
#include <string_view>

#include "tirna/backend/media/image.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/platform/ui/texture.hpp"

namespace tirna::gui {

struct NamedTexture {
  std::string name;
  platform::ui::Texture texture;
};

// Uploads unmultiplied RGBA pixels (on the window thread); fails when the bytes do not match the size.
common::Result<NamedTexture> upload_texture(std::string name, const backend::DecodedImage& image,
                                            platform::ui::Filter filter = platform::ui::Filter::Linear);

// A decoded picture of `kind` ("emoji", "sticker", "user-avatar", "server-avatar") as the
// texture "<kind>-<id>", linearly filtered.
common::Result<NamedTexture> load_image_texture(std::string_view kind, const common::Uuid& id,
                                                const backend::DecodedImage& image);

}  // namespace tirna::gui
