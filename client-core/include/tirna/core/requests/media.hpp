#pragma once
// Images on the node, carried as base64 inside JSON: avatars of users and servers, custom emoji
// and stickers. The image bytes pass through as they are; nothing here decodes an image.

#include <optional>
#include <string_view>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/requests/limits.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// The image at the API base followed by `path` (built from ids, beginning with "/"): the bytes
// of its "image_b64", or none when the node answers 404.
platform::async::Task<common::Result<std::optional<common::Bytes>>> get_media(const NodeApi& api,
                                                                              std::string_view token,
                                                                              std::string_view path);
// PUT {"image_b64"} at `path`, under the upload limit of the image's length.
platform::async::Task<common::Result<void>> put_media(const NodeApi& api, std::string_view token, std::string_view path,
                                                      common::ByteView image, UploadLimit limit = {});
// DELETE at `path`.
platform::async::Task<common::Result<void>> delete_media(const NodeApi& api, std::string_view token,
                                                         std::string_view path);

enum class AvatarOwner { user, server };

// /avatars/users/{id} or /avatars/servers/{id}.
platform::async::Task<common::Result<std::optional<common::Bytes>>> get_avatar(const NodeApi& api,
                                                                               std::string_view token,
                                                                               AvatarOwner owner,
                                                                               common::Uuid owner_id);
// The signed-in user's own avatar, /avatars/users.
platform::async::Task<common::Result<void>> put_user_avatar(const NodeApi& api, std::string_view token,
                                                            common::ByteView image, UploadLimit limit = {});
platform::async::Task<common::Result<void>> delete_user_avatar(const NodeApi& api, std::string_view token);
// A server's avatar, /avatars/servers/{id}.
platform::async::Task<common::Result<void>> put_server_avatar(const NodeApi& api, std::string_view token,
                                                              common::Uuid server_id, common::ByteView image,
                                                              UploadLimit limit = {});
platform::async::Task<common::Result<void>> delete_server_avatar(const NodeApi& api, std::string_view token,
                                                                 common::Uuid server_id);
// /emojis/{id} and /stickers/{id}.
platform::async::Task<common::Result<std::optional<common::Bytes>>> get_emoji_image(const NodeApi& api,
                                                                                    std::string_view token,
                                                                                    common::Uuid emoji_id);
platform::async::Task<common::Result<std::optional<common::Bytes>>> get_sticker_image(const NodeApi& api,
                                                                                      std::string_view token,
                                                                                      common::Uuid sticker_id);

}  // namespace tirna::core
