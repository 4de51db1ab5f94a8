#pragma once
// One texture per live picture of the call, uploaded again only when the picture's generation
// changes, so a picture that stays costs a lookup per frame.

#include <functional>
#include <map>
#include <vector>

#include "call/tile_key.hpp"

namespace tirna::gui {

using VideoTextures = std::map<TileKey, VideoTexture>;

// Puts the record's picture into `texture` (empty for a new one); false when it cannot.
using UploadPicture = std::function<bool(const VideoRecord&, platform::ui::Texture&)>;

// Drops the textures of pictures that are gone, then uploads each record whose key has no
// texture or whose generation differs. Returns how many were uploaded.
std::size_t sync_video_textures(VideoTextures& textures, const std::vector<VideoRecord>& records,
                                const UploadPicture& upload);

// The window's upload: a picture whose bytes do not match its size is refused.
bool upload_picture(const VideoRecord& record, platform::ui::Texture& texture);

}  // namespace tirna::gui
