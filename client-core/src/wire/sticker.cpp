/*
 * Turns a sticker reference into JSON text and back. Writing puts in the kind that parsing later
 * uses to recognise the payload. Parsing first reads loose strings into a private struct and then
 * checks the ids, being strict about the sticker id and lenient about the server.
 */
#include "tirna/core/wire/sticker.hpp"

#include <nlohmann/json.hpp>

#include "payload_record.hpp"

namespace tirna::core {
namespace {

// The payload as read, before its ids are checked.
struct StickerPayload {
  std::string kind;
  std::optional<nlohmann::json> server;
  std::string id;
  std::string name;
};

}  // namespace
}  // namespace tirna::core

// Specialised outside tirna::core, because a specialisation must stand in a namespace that
// encloses the template. The unqualified field calls still resolve, as names inside the struct are
// looked up in tirna::common::json.
template <>
struct tirna::common::json::Record<tirna::core::StickerPayload> {
  using StickerPayload = tirna::core::StickerPayload;
  static constexpr std::string_view name = "StickerPayload";
  static constexpr auto fields = std::tuple{
      field("kind", &StickerPayload::kind),
      field("server", &StickerPayload::server),
      field("id", &StickerPayload::id),
      field("name", &StickerPayload::name, defaults_to_empty),
  };
};

namespace tirna::core {

std::string sticker_payload(const common::Uuid& server, const common::Uuid& sticker, std::string_view name) {
  const nlohmann::json payload = {{"kind", kStickerKind},
                                  {"server", server.to_string()},
                                  {"id", sticker.to_string()},
                                  {"name", name}};
  // Compact, with non-ASCII characters left as they are. A name with invalid UTF-8 gets
  // replacement characters; the default handler would throw instead.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<StickerRef> parse_sticker(std::string_view text) {
  auto payload = payload_record::recognise<StickerPayload>(text, kStickerKind);
  if (!payload) return std::nullopt;
  const auto id = common::Uuid::parse(payload->id);
  if (!id) return std::nullopt;
  StickerRef sticker{.name = std::move(payload->name), .id = *id, .server = std::nullopt};
  // A server that is missing, not a string or not a valid id leaves the field empty and keeps the
  // sticker, unlike a bad sticker id. The type test must come first, since get_ref throws on a
  // value that is not a string.
  if (payload->server && payload->server->is_string()) {
    sticker.server = common::Uuid::parse(payload->server->get_ref<const std::string&>());
  }
  return sticker;
}

}  // namespace tirna::core
