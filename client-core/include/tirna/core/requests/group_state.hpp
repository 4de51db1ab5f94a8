#pragma once
// A conversation's MLS bookkeeping on the node: Welcomes to new devices, the Welcomes waiting for
// this device and their acknowledgement, and the published GroupInfo.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// POST /conversations/{id}/welcome {"ratchet_tree_bytes", "recipient_device_id",
// "recipient_username", "welcome_bytes"}.
platform::async::Task<common::Result<void>> post_welcome(const NodeApi& api, std::string_view token,
                                                         common::Uuid conversation_id,
                                                         std::string_view recipient_username,
                                                         common::Uuid recipient_device_id, common::ByteView welcome,
                                                         common::ByteView ratchet_tree);

// One Welcome waiting for this device, its byte strings decoded.
struct PendingWelcome {
  std::int64_t id = 0;
  common::Uuid conversation_id;
  common::Bytes welcome;
  common::Bytes ratchet_tree;
};

// GET /conversations/pending_welcomes?device_id=…: in the node's order; a byte string that is not
// base64 fails the whole list.
platform::async::Task<common::Result<std::vector<PendingWelcome>>> get_pending_welcomes(const NodeApi& api,
                                                                                        std::string_view token,
                                                                                        common::Uuid device_id);
// POST /conversations/pending_welcomes/{id}/ack, without a body.
platform::async::Task<common::Result<void>> post_pending_welcome_ack(const NodeApi& api, std::string_view token,
                                                                     std::int64_t welcome_id);

// PUT /conversations/{id}/group_info {"epoch", "group_info"}.
platform::async::Task<common::Result<void>> put_group_info(const NodeApi& api, std::string_view token,
                                                           common::Uuid conversation_id, std::uint64_t epoch,
                                                           common::ByteView group_info);

struct PublishedGroupInfo {
  common::Bytes group_info;  // with its ratchet tree
  std::uint64_t epoch = 0;
};

// GET /conversations/{id}/group_info: none when the node answers 404. A negative epoch fails.
platform::async::Task<common::Result<std::optional<PublishedGroupInfo>>> get_group_info(const NodeApi& api,
                                                                                        std::string_view token,
                                                                                        common::Uuid conversation_id);

}  // namespace tirna::core
