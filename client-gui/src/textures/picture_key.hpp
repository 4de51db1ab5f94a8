#pragma once
// What a picture of a conversation is keyed by: a message's own picture and the picture of its
// link preview are told apart by their kind, so no message id can make two keys meet.

#include <cstdint>
#include <functional>

#include "tirna/common/uuid.hpp"

namespace tirna::gui {

enum class PictureKind : std::uint8_t { Message, LinkPreview };

struct PictureKey {
  common::Uuid conversation;
  std::int64_t message_id = 0;
  PictureKind kind = PictureKind::Message;
  friend bool operator==(const PictureKey&, const PictureKey&) = default;
};

}  // namespace tirna::gui

template <>
struct std::hash<tirna::gui::PictureKey> {
  std::size_t operator()(const tirna::gui::PictureKey& k) const noexcept {
    std::size_t h = std::hash<tirna::common::Uuid>{}(k.conversation);
    h ^= std::hash<std::int64_t>{}(k.message_id) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h ^ (std::size_t(k.kind) << 1);
  }
};
