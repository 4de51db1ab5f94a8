#pragma once
// Messages and group state: fetched messages, pending welcomes, claimed key packages, posted
// message numbers, group info, the conversation list, moderated deletions, the pinned message.
// MLS structures stay base64 text; the request decodes them.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::core {

// One entry of GET /conversations/{id}/messages.
struct RawMessage {
  std::int64_t id = 0;
  common::Uuid sender_user_id;
  std::string ciphertext;
  std::optional<std::string> created_at;
};

// One entry of GET /conversations/pending_welcomes.
struct RawPendingWelcome {
  std::int64_t id = 0;
  common::Uuid conversation_id;
  std::string welcome_bytes;
  std::string ratchet_tree_bytes;
};

// One claimed key package of one device.
struct Kp {
  common::Uuid device_id;
  std::string key_package_bytes;
};

// POST /key_packages/claim_all.
struct ClaimedKeyPackagesResp {
  std::vector<Kp> key_packages;
};

// POST /conversations/{id}/messages.
struct MessageIdResp {
  std::int64_t id = 0;
};

// GET /conversations/{id}/pinned_message.
struct PinnedMessageResp {
  std::optional<std::int64_t> message_id;
};

// GET /conversations/{id}/group_info.
struct GroupInfoResp {
  std::int64_t epoch = 0;
  std::string group_info;
};

// Message number to creation time.
using MessageTimes = std::unordered_map<std::int64_t, std::string>;

common::Result<std::vector<RawMessage>> read_raw_messages(common::json::Input body);
common::Result<std::vector<RawPendingWelcome>> read_pending_welcomes(common::json::Input body);
common::Result<ClaimedKeyPackagesResp> read_claimed_key_packages(common::json::Input body);
common::Result<MessageIdResp> read_message_id(common::json::Input body);
// The reply to a posted commit; the same as read_message_id.
common::Result<MessageIdResp> read_message_id_alt(common::json::Input body);
common::Result<GroupInfoResp> read_group_info(common::json::Input body);
// GET /conversations/mine, and every other bare list of ids.
common::Result<std::vector<common::Uuid>> read_id_list(common::json::Input body);
common::Result<std::vector<std::int64_t>> read_moderated_deletes(common::json::Input body);
common::Result<PinnedMessageResp> read_pinned_message(common::json::Input body);

// The creation times of the fetched messages that have one; among messages with the same
// number the last one in the list wins.
MessageTimes collect_string_map(const std::vector<RawMessage>& messages);

}  // namespace tirna::core
