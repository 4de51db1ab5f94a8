#pragma once
// What names one picture of a call: the participant and the kind of picture. The user's own
// camera goes under the nil id; kind 255 stands for a participant without a camera picture.

#include <compare>
#include <cstdint>
#include <memory>

#include "tirna/common/bytes.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/platform/ui/texture.hpp"

namespace tirna::gui {

inline constexpr std::uint8_t kCameraKind = 2;
inline constexpr std::uint8_t kPlaceholderKind = 255;

struct TileKey {
  common::Uuid user;
  std::uint8_t kind = kCameraKind;
  friend auto operator<=>(const TileKey&, const TileKey&) = default;
};

// One live picture of the call: RGBA, width·height·4 bytes, shared with whoever decoded it.
struct VideoRecord {
  TileKey key;
  std::shared_ptr<const common::Bytes> pixels;
  std::uint64_t generation = 0;  // changes with every new picture
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The texture of a picture and the generation it was uploaded from.
struct VideoTexture {
  std::uint64_t generation = 0;
  platform::ui::Texture texture;
};

}  // namespace tirna::gui
