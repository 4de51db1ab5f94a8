/*
 * Reads answers about members, roles, blocks, notification levels, presence and display names.
 * Lists are read as vectors whose element type has a field table, while single answers are
 * objects, often with one key, read into a small struct. Several readers share a struct because
 * their answers have the same shape, so a change to one table can affect more than one call. The
 * functions keep no state and hand any failure back in the Result.
 */
#include "tirna/core/wire/members.hpp"

#include "tirna/common/json/record.hpp"

namespace tirna::common::json {

using namespace tirna::core;

template <>
struct Record<MemberWithRole> {
  static constexpr std::string_view name = "MemberWithRole";
  // Each quoted string is the key in the JSON and each pointer is where its value lands, so a key
  // and its member must be changed as a pair only when the format itself changes.
  static constexpr auto fields = std::tuple{
      field("user_id", &MemberWithRole::user_id),
      field("username", &MemberWithRole::username),
      field("role", &MemberWithRole::role),
      field("display_name", &MemberWithRole::display_name),
  };
};

template <>
struct Record<JoinRequest> {
  static constexpr std::string_view name = "JoinRequest";
  static constexpr auto fields = std::tuple{
      field("id", &JoinRequest::id),
      field("user_id", &JoinRequest::user_id),
      field("username", &JoinRequest::username),
  };
};

template <>
struct Record<BlockedUser> {
  static constexpr std::string_view name = "BlockedUser";
  static constexpr auto fields = std::tuple{
      field("user_id", &BlockedUser::user_id),
      field("username", &BlockedUser::username),
  };
};

template <>
struct Record<NotificationLevelRow> {
  // This label differs from the struct's name; the reader is selected by NotificationLevelRow, not
  // by the text "Row".
  static constexpr std::string_view name = "Row";
  static constexpr auto fields = std::tuple{
      field("conversation_id", &NotificationLevelRow::conversation_id),
      field("level", &NotificationLevelRow::level),
  };
};

template <>
struct Record<MassMentionCheck> {
  static constexpr std::string_view name = "MassMentionCheck";
  static constexpr auto fields = std::tuple{
      field("allowed", &MassMentionCheck::allowed),
      field("my_role", &MassMentionCheck::my_role),
  };
};

// Shared by read_member_role and read_my_role, so a key added for one answer is expected of the
// other as well.
template <>
struct Record<RoleResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("role", &RoleResp::role)};
};

// Shared by the typing and presence readers. The result does not say which question it answers, so
// the caller has to keep the two apart.
template <>
struct Record<UserIdsResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("user_ids", &UserIdsResp::user_ids)};
};

template <>
struct Record<ConversationInviteIdResp> {
  // Several tables carry the label "Resp", so that text alone does not identify the type.
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("invite_id", &ConversationInviteIdResp::invite_id)};
};

template <>
struct Record<VoiceEncryptedResp> {
  static constexpr std::string_view name = "Resp";
  // This key is camel case, unlike the snake-case keys in the other tables here; "voice_encrypted"
  // would not match it.
  static constexpr auto fields = std::tuple{field("voiceEncrypted", &VoiceEncryptedResp::voice_encrypted)};
};

template <>
struct Record<ConversationIdsResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("conversation_ids", &ConversationIdsResp::conversation_ids)};
};

// Serves both reading a display name and setting one, since both answers carry the name under the
// same key.
template <>
struct Record<DisplayNameResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("display_name", &DisplayNameResp::display_name)};
};

}  // namespace tirna::common::json

namespace tirna::core {

using common::json::Input;
using common::json::read;

common::Result<std::vector<MemberWithRole>> read_members_with_roles(Input body) {
  return read<std::vector<MemberWithRole>>(body);
}
common::Result<std::vector<JoinRequest>> read_join_requests(Input body) { return read<std::vector<JoinRequest>>(body); }
common::Result<std::vector<BlockedUser>> read_blocked_users(Input body) { return read<std::vector<BlockedUser>>(body); }
common::Result<std::vector<NotificationLevelRow>> read_notification_levels(Input body) {
  return read<std::vector<NotificationLevelRow>>(body);
}
common::Result<MassMentionCheck> read_mass_mention_check(Input body) { return read<MassMentionCheck>(body); }
common::Result<RoleResp> read_member_role(Input body) { return read<RoleResp>(body); }
common::Result<RoleResp> read_my_role(Input body) { return read<RoleResp>(body); }
common::Result<UserIdsResp> read_typing_users(Input body) { return read<UserIdsResp>(body); }
common::Result<UserIdsResp> read_presence_users(Input body) { return read<UserIdsResp>(body); }
common::Result<ConversationInviteIdResp> read_conversation_invite_id(Input body) {
  return read<ConversationInviteIdResp>(body);
}
common::Result<VoiceEncryptedResp> read_voice_encrypted(Input body) { return read<VoiceEncryptedResp>(body); }
// The list comes wrapped in an object under "conversation_ids"; a bare array of ids is a different
// shape from the one this table describes.
common::Result<ConversationIdsResp> read_voice_unencrypted_conversations(Input body) {
  return read<ConversationIdsResp>(body);
}
common::Result<DisplayNameResp> read_display_name(Input body) { return read<DisplayNameResp>(body); }
common::Result<DisplayNameResp> read_set_display_name(Input body) { return read<DisplayNameResp>(body); }
// DisplayNames is the one type read here without a field table above, so its own declaration
// settles the shape it accepts.
common::Result<DisplayNames> read_display_names(Input body) { return read<DisplayNames>(body); }

}  // namespace tirna::core
