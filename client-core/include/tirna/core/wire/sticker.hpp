#pragma once
// The sticker payload ("tirna.sticker.v1"): which sticker of which server was sent.

#include <optional>
#include <string>
#include <string_view>

#include "tirna/common/uuid.hpp"

namespace tirna::core {

inline constexpr std::string_view kStickerKind = "tirna.sticker.v1";

struct StickerRef {
  std::string name;  // empty when the payload has none
  common::Uuid id;
  std::optional<common::Uuid> server;
};

// {"id","kind","name","server"}: keys in byte order, UUIDs hyphenated in lower case.
std::string sticker_payload(const common::Uuid& server, const common::Uuid& sticker, std::string_view name);

// Recognised as the file reference is. "id" must be a UUID string; a "server" that is not one is
// dropped and the sticker kept.
std::optional<StickerRef> parse_sticker(std::string_view text);

}  // namespace tirna::core
