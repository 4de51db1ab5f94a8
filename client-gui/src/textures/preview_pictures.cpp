/*
 * Takes the picture of each link preview from encoded data to a texture, one step per call. The
 * first call to picture starts a decode, later calls poll it, and the one that finds it ready
 * uploads the result. The entry in entries_ holds that progress, so picture has to be called again
 * on later frames.
 */
#include "textures/preview_pictures.hpp"

#include <algorithm>
#include <chrono>

#include "tirna/backend/media/decode_image.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "worker/picture_workers.hpp"

namespace tirna::gui {
namespace {

common::Result<backend::DecodedImage> decode_preview_image(const std::string& data) {
  TIRNA_TRY(const auto bytes, core::from_b64(data));
  return backend::decode_image(bytes);
}

std::string texture_name(const common::Uuid& conversation, std::int64_t message_id) {
  return "link-preview-" + conversation.to_string() + "-" + std::to_string(message_id);
}

}  // namespace

const NamedTexture* PreviewPictures::picture(const common::Uuid& conversation, std::int64_t message_id,
                                             const link_preview::Preview& preview) {
  if (!preview.image) return nullptr;
  const PictureKey key{conversation, message_id, PictureKind::LinkPreview};
  // An existing entry is left alone, so a key starts one decode, and image data passed later under
  // the same key is not read.
  auto [it, inserted] = entries_.try_emplace(key);
  Entry& entry = it->second;
  if (inserted) {
    // The lambda owns a copy of the data, because preview is only borrowed for this call while the
    // decode runs on.
    entry.pending = decode_off_window([data = preview.image->data] { return decode_preview_image(data); });
  }
  if (entry.pending.valid()) {
    // Two layers: the outer one tells whether the decode has finished, the inner one whether it
    // succeeded.
    const auto decoded = take_if_ready(entry.pending);
    if (!decoded) {
      // The result is picked up only by a later call, so another frame is requested.
      platform::ui::request_redraw_after(std::chrono::milliseconds(50));
      return nullptr;
    }
    // A failed decode or upload leaves the entry without a texture and without a decode: it is
    // not tried again.
    if (*decoded) {
      if (auto texture = upload_texture(texture_name(conversation, message_id), **decoded)) {
        entry.texture = std::move(*texture);
      }
    }
  }
  // The pointer leads into the map's entry; an unordered_map does not move its elements when it
  // grows, so adding pictures leaves it valid.
  return entry.texture ? &*entry.texture : nullptr;
}

bool PreviewPictures::decoding() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e.second.pending.valid(); });
}

}  // namespace tirna::gui
