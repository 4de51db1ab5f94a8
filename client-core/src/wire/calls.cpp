/*
 * Turns JSON about calls, plus an image and a created id, into typed values. Each Record
 * specialization ties JSON keys to struct members, and the read functions at the bottom name a
 * type whose table the shared reader then applies to the body. They return a Result, so the caller
 * has to test for failure before using the value. The tables stand above those functions because a
 * specialization must be declared before the first use that would instantiate it.
 */
#include "tirna/core/wire/calls.hpp"

#include "tirna/common/json/record.hpp"

namespace tirna::core {
namespace {

// The media token is posted to the node's root address followed by this path, so anything that
// could move the request to another host ("//host", "@host", "\host", a scheme) is refused.
bool is_path_on_node(const std::string& path) {
  // A lone "/" passes because the size test comes before path[1] is compared; "" and "join" are
  // refused.
  if (path.empty() || path[0] != '/' || (path.size() > 1 && path[1] == '/')) return false;
  if (path.find_first_of("@\\") != std::string::npos || path.find("://") != std::string::npos) return false;
  for (const char c : path) {
    // Where char is signed, a byte such as 0xC3 is negative and would fall below 0x20; the cast
    // lets UTF-8 bytes through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace
}  // namespace tirna::core

namespace tirna::common::json {

using namespace tirna::core;

template <>
struct Record<TurnConfig> {
  static constexpr std::string_view name = "TurnConfig";
  static constexpr auto fields = std::tuple{
      field("stun_urls", &TurnConfig::stun_urls),
      field("turn_url", &TurnConfig::turn_url),
      field("username", &TurnConfig::username),
      field("credential", &TurnConfig::credential),
  };
};

template <>
struct Record<MediaToken> {
  static constexpr std::string_view name = "MediaToken";
  static constexpr auto fields = std::tuple{
      field("token", &MediaToken::token),
      checked(field("join_path", &MediaToken::join_path), &is_path_on_node, "a path on the node"),
  };
};

template <>
struct Record<Answer> {
  static constexpr std::string_view name = "Answer";
  static constexpr auto fields = std::tuple{field("sdp", &Answer::sdp)};
};

template <>
struct Record<ImageResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("image_b64", &ImageResp::image_b64)};
};

template <>
struct Record<Created> {
  static constexpr std::string_view name = "Created";
  static constexpr auto fields = std::tuple{field("id", &Created::id)};
};

}  // namespace tirna::common::json

namespace tirna::core {

using common::json::Input;
using common::json::read;

common::Result<TurnConfig> read_turn_config(Input body) { return read<TurnConfig>(body); }
common::Result<MediaToken> read_media_token(Input body) { return read<MediaToken>(body); }
common::Result<Answer> read_sdp_answer(Input body) { return read<Answer>(body); }
common::Result<ImageResp> read_image_b64(Input body) { return read<ImageResp>(body); }
common::Result<Created> read_created_blob(Input body) { return read<Created>(body); }

}  // namespace tirna::core
