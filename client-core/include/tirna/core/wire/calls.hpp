#pragma once
// Calls and media: ICE server settings, media tokens, the media server's answer, images by media
// path and new blob ids.

#include <string>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core {

// GET /voice/turn_config.
struct TurnConfig {
  std::vector<std::string> stun_urls;
  std::string turn_url;
  std::string username;
  std::string credential;
};

// POST /conversations/{id}/media_token.
struct MediaToken {
  std::string token;
  // Appended to the node's root address. Read only when it is a path on that node: it starts
  // with a single "/" and holds no "@", "\", "://" or control character, so the token cannot be
  // sent to another host.
  std::string join_path;
};

// The media server's reply to a join request.
struct Answer {
  std::string sdp;
};

// GET /avatars/users/{id}, /avatars/servers/{id}, /emojis/{id}, /stickers/{id}.
struct ImageResp {
  std::string image_b64;
};

// POST /blobs.
struct Created {
  common::Uuid id;
};

common::Result<TurnConfig> read_turn_config(common::json::Input body);
common::Result<MediaToken> read_media_token(common::json::Input body);
common::Result<Answer> read_sdp_answer(common::json::Input body);
common::Result<ImageResp> read_image_b64(common::json::Input body);
common::Result<Created> read_created_blob(common::json::Input body);

}  // namespace tirna::core
