/*
 * Keeps the texture map equal to the list of live pictures: stale entries go first, then new or
 * changed pictures pass through the given upload function. That function is a parameter, so the
 * sync itself does not depend on how a texture is made.
 */
#include "call/video_textures.hpp"

#include <algorithm>

namespace tirna::gui {

std::size_t sync_video_textures(VideoTextures& textures, const std::vector<VideoRecord>& records,
                                const UploadPicture& upload) {
  std::erase_if(textures, [&](const auto& entry) {
    return std::ranges::none_of(records, [&](const VideoRecord& r) { return r.key == entry.first; });
  });
  std::size_t uploads = 0;
  for (const VideoRecord& record : records) {
    const auto found = textures.find(record.key);
    if (found != textures.end() && found->second.generation == record.generation) continue;
    platform::ui::Texture texture;
    platform::ui::Texture& target = found != textures.end() ? found->second.texture : texture;
    // A failed upload leaves the old generation, or no entry at all, so the next sync tries the
    // same picture again.
    if (!upload(record, target)) continue;
    ++uploads;
    if (found != textures.end())
      found->second.generation = record.generation;
    else
      textures.emplace(record.key, VideoTexture{record.generation, std::move(texture)});
  }
  return uploads;
}

bool upload_picture(const VideoRecord& record, platform::ui::Texture& texture) {
  if (!record.pixels) return false;
  const std::span<const std::uint8_t> rgba(record.pixels->data(), record.pixels->size());
  // An existing texture is updated in place; only an empty one is created and moved in.
  if (texture) return texture.update(int(record.width), int(record.height), rgba).has_value();
  auto made = platform::ui::Texture::create(int(record.width), int(record.height), rgba);
  if (!made) return false;
  texture = std::move(*made);
  return true;
}

}  // namespace tirna::gui
