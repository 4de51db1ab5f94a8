/*
 * Reads message lists, pending welcomes, key packages, group info and plain id lists, then offers
 * a lookup from message id to creation time. Bodies pass through the shared reader, guided by a
 * field table for structs and by the element type alone for lists of ids. Ciphertext and the other
 * encoded fields are handed on as read, with no decryption here. collect_string_map is a separate
 * later step that works on messages already read.
 */
#include "tirna/core/wire/messages.hpp"

#include "tirna/common/json/record.hpp"

namespace tirna::common::json {

using namespace tirna::core;

template <>
struct Record<RawMessage> {
  static constexpr std::string_view name = "RawMessage";
  static constexpr auto fields = std::tuple{
      field("id", &RawMessage::id),
      field("sender_user_id", &RawMessage::sender_user_id),
      field("ciphertext", &RawMessage::ciphertext),
      field("created_at", &RawMessage::created_at, may_end_array),
  };
};

template <>
struct Record<RawPendingWelcome> {
  static constexpr std::string_view name = "RawPendingWelcome";
  static constexpr auto fields = std::tuple{
      field("id", &RawPendingWelcome::id),
      field("conversation_id", &RawPendingWelcome::conversation_id),
      field("welcome_bytes", &RawPendingWelcome::welcome_bytes),
      field("ratchet_tree_bytes", &RawPendingWelcome::ratchet_tree_bytes),
  };
};

template <>
struct Record<Kp> {
  static constexpr std::string_view name = "Kp";
  static constexpr auto fields = std::tuple{
      field("device_id", &Kp::device_id),
      field("key_package_bytes", &Kp::key_package_bytes),
  };
};

template <>
struct Record<ClaimedKeyPackagesResp> {
  static constexpr std::string_view name = "Resp";
  // The packages sit under one key of an object, and each element is read through the Kp table
  // above.
  static constexpr auto fields = std::tuple{field("key_packages", &ClaimedKeyPackagesResp::key_packages)};
};

template <>
struct Record<MessageIdResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("id", &MessageIdResp::id)};
};

template <>
struct Record<PinnedMessageResp> {
  static constexpr std::string_view name = "Resp";
  static constexpr auto fields = std::tuple{field("message_id", &PinnedMessageResp::message_id)};
};

template <>
struct Record<GroupInfoResp> {
  static constexpr std::string_view name = "Resp";
  // The epoch and the group info are read from the same body, so the caller gets them as one pair.
  static constexpr auto fields = std::tuple{
      field("epoch", &GroupInfoResp::epoch),
      field("group_info", &GroupInfoResp::group_info),
  };
};

}  // namespace tirna::common::json

namespace tirna::core {

using common::json::Input;
using common::json::read;

common::Result<std::vector<RawMessage>> read_raw_messages(Input body) { return read<std::vector<RawMessage>>(body); }
common::Result<std::vector<RawPendingWelcome>> read_pending_welcomes(Input body) {
  return read<std::vector<RawPendingWelcome>>(body);
}
common::Result<ClaimedKeyPackagesResp> read_claimed_key_packages(Input body) {
  return read<ClaimedKeyPackagesResp>(body);
}
common::Result<MessageIdResp> read_message_id(Input body) { return read<MessageIdResp>(body); }
// Delegates to read_message_id, so both names accept the same body and a change to MessageIdResp
// reaches both.
common::Result<MessageIdResp> read_message_id_alt(Input body) { return read_message_id(body); }
common::Result<GroupInfoResp> read_group_info(Input body) { return read<GroupInfoResp>(body); }
// The body is a bare array of UUIDs, so no Record table is involved.
common::Result<std::vector<common::Uuid>> read_id_list(Input body) { return read<std::vector<common::Uuid>>(body); }
// These ids are signed 64-bit integers, unlike the UUIDs of read_id_list, so the two lists cannot
// be swapped.
common::Result<std::vector<std::int64_t>> read_moderated_deletes(Input body) {
  return read<std::vector<std::int64_t>>(body);
}
common::Result<PinnedMessageResp> read_pinned_message(Input body) { return read<PinnedMessageResp>(body); }

// Messages without a creation time get no entry, so a failed lookup can mean either an unknown id
// or an unknown time. An empty list gives an empty map.
MessageTimes collect_string_map(const std::vector<RawMessage>& messages) {
  MessageTimes times;
  for (const auto& message : messages) {
    // The last time seen for an id wins: id 7 with "a" and then 7 with "b" leaves "b". A later 7
    // with no time leaves "b" in place.
    if (message.created_at) times.insert_or_assign(message.id, *message.created_at);
  }
  return times;
}

}  // namespace tirna::core
