#pragma once
// The pictures of link previews. A picture comes from another member and may be large, so it is
// decoded on a thread of its own while the frame goes on; the frame uploads it once it is ready.
// A picture that does not decode is remembered as failed and never decoded again.

#include <future>
#include <optional>
#include <unordered_map>

#include "textures/named_texture.hpp"
#include "textures/picture_key.hpp"
#include "tirna/link_preview/payload.hpp"

namespace tirna::gui {

class PreviewPictures {
 public:
  PreviewPictures() = default;
  PreviewPictures(PreviewPictures&&) = default;
  PreviewPictures& operator=(PreviewPictures&&) = default;
  // Decodes still running finish on their own; their pictures are dropped.
  ~PreviewPictures() = default;

  // The texture of the preview picture of (conversation, message), or null while it is being
  // decoded, after it failed, or when the preview has none (nothing is then kept). Call on the
  // window thread, during a frame.
  const NamedTexture* picture(const common::Uuid& conversation, std::int64_t message_id,
                              const link_preview::Preview& preview);

  // Whether a decode is still running (the frame then asks to be drawn again soon).
  bool decoding() const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::future<common::Result<backend::DecodedImage>> pending;
    std::optional<NamedTexture> texture;
  };
  std::unordered_map<PictureKey, Entry> entries_;
};

}  // namespace tirna::gui
