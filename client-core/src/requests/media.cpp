/*
 * Reads, writes and deletes images kept on a node, each addressed by a path: user and server
 * avatars, emoji images and sticker images. The avatar, emoji and sticker calls pick a path and
 * hand it, with the caller's token, to get_media, put_media or delete_media, which send the
 * request. Image bytes travel as base64 text inside JSON, so they are encoded on the way out and
 * decoded on the way back.
 */
#include "tirna/core/requests/media.hpp"

#include <string>

#include "frame.hpp"
#include "tirna/common/try.hpp"
#include "tirna/core/net/base64.hpp"
#include "tirna/core/wire/calls.hpp"

namespace tirna::core {

using namespace request_frame;

namespace {

// Uploads and deletes use this path without an id, so the token alone says whose avatar is meant;
// reads append the owner's id.
constexpr std::string_view kOwnAvatar = "/avatars/users";

std::string server_avatar(const common::Uuid& server_id) { return "/avatars/servers/" + segment(server_id); }

}  // namespace

// Keeps absence apart from failure: a 404 ends as a success holding nullopt, while a failed
// request or bad base64 ends as an error. This is a coroutine that takes path as a view, so the
// text behind it must live until the task is done.
Task<common::Result<std::optional<common::Bytes>>> get_media(const NodeApi& api, std::string_view token,
                                                             std::string_view path) {
  Call call{.url = api.base + std::string(path), .token = token, .none_on = 404};
  TIRNA_CO_TRY(auto reply, co_await send_read_optional(api, std::move(call), read_image_b64));
  if (!reply) co_return std::nullopt;
  TIRNA_CO_TRY(auto image, from_b64(reply->image_b64));
  co_return std::move(image);
}

Task<common::Result<void>> put_media(const NodeApi& api, std::string_view token, std::string_view path,
                                     common::ByteView image, UploadLimit limit) {
  // The limit is worked out from the raw image size, not from the longer base64 text: a 300-byte
  // image gives limit.of(300) though its text has 400 characters.
  return send_unit(api, {.method = http::Method::put,
                         .url = api.base + std::string(path),
                         .token = token,
                         .json = Json{{"image_b64", to_b64(image)}},
                         .limit = limit.of(image.size())});
}

Task<common::Result<void>> delete_media(const NodeApi& api, std::string_view token, std::string_view path) {
  return send_unit(api, {.method = http::Method::del, .url = api.base + std::string(path), .token = token});
}

Task<common::Result<std::optional<common::Bytes>>> get_avatar(const NodeApi& api, std::string_view token,
                                                              AvatarOwner owner, common::Uuid owner_id) {
  const std::string path =
      owner == AvatarOwner::user ? std::string(kOwnAvatar) + "/" + segment(owner_id) : server_avatar(owner_id);
  // Awaited here rather than returned as a task, because path is a local string that get_media
  // only views; returning the task would destroy the string first.
  co_return co_await get_media(api, token, path);
}

Task<common::Result<void>> put_user_avatar(const NodeApi& api, std::string_view token, common::ByteView image,
                                           UploadLimit limit) {
  return put_media(api, token, kOwnAvatar, image, limit);
}

Task<common::Result<void>> delete_user_avatar(const NodeApi& api, std::string_view token) {
  return delete_media(api, token, kOwnAvatar);
}

Task<common::Result<void>> put_server_avatar(const NodeApi& api, std::string_view token, common::Uuid server_id,
                                             common::ByteView image, UploadLimit limit) {
  co_return co_await put_media(api, token, server_avatar(server_id), image, limit);
}

Task<common::Result<void>> delete_server_avatar(const NodeApi& api, std::string_view token, common::Uuid server_id) {
  co_return co_await delete_media(api, token, server_avatar(server_id));
}

Task<common::Result<std::optional<common::Bytes>>> get_emoji_image(const NodeApi& api, std::string_view token,
                                                                   common::Uuid emoji_id) {
  co_return co_await get_media(api, token, "/emojis/" + segment(emoji_id));
}

Task<common::Result<std::optional<common::Bytes>>> get_sticker_image(const NodeApi& api, std::string_view token,
                                                                     common::Uuid sticker_id) {
  co_return co_await get_media(api, token, "/stickers/" + segment(sticker_id));
}

}  // namespace tirna::core
