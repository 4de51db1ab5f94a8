/*
 * Decodes server replies about invites, channels, categories, emojis and join requests from JSON
 * into structs. Each Record specialisation ties JSON keys to struct members, and the read
 * functions at the end hand the body to the generic reader, which gives the value or an error. The
 * specialisations come first because C++ wants an explicit specialisation declared before the use
 * that would instantiate it. Nothing is kept between calls.
 */
#include "tirna/core/wire/server_content.hpp"

#include "tirna/common/json/record.hpp"

namespace tirna::common::json {

using namespace tirna::core;

// The quoted keys are the wire spelling and follow no common style: snake_case here, camelCase in
// Channel. Renaming a struct member leaves the wire format alone; changing a quoted key does not.
template <>
struct Record<ServerInviteInfo> {
  static constexpr std::string_view name = "ServerInviteInfo";
  static constexpr auto fields = std::tuple{
      field("invite_id", &ServerInviteInfo::invite_id),
      field("created_by_username", &ServerInviteInfo::created_by_username),
      field("created_at", &ServerInviteInfo::created_at),
      field("expires_at", &ServerInviteInfo::expires_at),
      field("max_uses", &ServerInviteInfo::max_uses),
      field("use_count", &ServerInviteInfo::use_count),
  };
};

// The id arrives inside an object, so the caller gets the wrapper and takes invite_id from it.
template <>
struct Record<ServerInviteIdResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("invite_id", &ServerInviteIdResp::invite_id)};
};

// Field order is part of the format, since the array form goes by position. An array of id, name
// and true gives a private channel without a category and with a slow mode of 0. A new field in
// the middle would shift the ones after it.
template <>
struct Record<Channel> {
  static constexpr std::string_view name = "Channel";
  // A null categoryId gives none as well, and the array form may end after isPrivate.
  static constexpr auto fields = std::tuple{
      field("id", &Channel::id),
      field("name", &Channel::name),
      field("isPrivate", &Channel::is_private),
      field("categoryId", &Channel::category_id, may_end_array),
      field("slowModeSecs", &Channel::slow_mode_secs, defaults_to(std::int32_t{0})),
  };
};

template <>
struct Record<Category> {
  static constexpr std::string_view name = "Category";
  static constexpr auto fields = std::tuple{
      field("id", &Category::id),
      field("name", &Category::name),
  };
};

template <>
struct Record<ServerEmoji> {
  static constexpr std::string_view name = "ServerEmoji";
  static constexpr auto fields = std::tuple{
      field("id", &ServerEmoji::id),
      field("name", &ServerEmoji::name),
  };
};

template <>
struct Record<ServerJoinRequest> {
  static constexpr std::string_view name = "ServerJoinRequest";
  static constexpr auto fields = std::tuple{
      field("id", &ServerJoinRequest::id),
      field("user_id", &ServerJoinRequest::user_id),
      field("username", &ServerJoinRequest::username),
  };
};

}  // namespace tirna::common::json

namespace tirna::core {

using common::json::Input;
using common::json::read;

common::Result<std::vector<ServerInviteInfo>> read_server_invites(Input body) {
  return read<std::vector<ServerInviteInfo>>(body);
}
common::Result<ServerInviteIdResp> read_server_invite_id(Input body) { return read<ServerInviteIdResp>(body); }
common::Result<std::vector<Channel>> read_channels(Input body) { return read<std::vector<Channel>>(body); }
common::Result<std::vector<Category>> read_categories(Input body) { return read<std::vector<Category>>(body); }
common::Result<std::vector<ServerEmoji>> read_server_emojis(Input body) { return read<std::vector<ServerEmoji>>(body); }
common::Result<std::vector<ServerJoinRequest>> read_server_join_requests(Input body) {
  return read<std::vector<ServerJoinRequest>>(body);
}

}  // namespace tirna::core
