#pragma once
// Three thin operations over one request or one MLS step: every conversation's notification
// level, the media key of a call, and publishing one key package of this device.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Conversation id to the node's level text; of two rows for one conversation the later wins.
platform::async::Task<common::Result<std::unordered_map<common::Uuid, std::string>>> notification_levels(
    Session& session);

struct CallMediaKey {
  std::uint64_t epoch = 0;
  common::SecretBytes key;  // 16 bytes
};

// None when calls in the conversation are not end-to-end encrypted (the group is then not
// touched); otherwise the SFrame key of the group's current epoch, read under the MLS mutex.
platform::async::Task<common::Result<std::optional<CallMediaKey>>> call_media_key(Session& session,
                                                                                  const common::Uuid& conversation_id);

// Makes one key package, saves the MLS state with its private keys, then publishes it; a refused
// publication leaves a saved key package nobody can claim, never a published one this device
// cannot open.
platform::async::Task<common::Result<void>> upload_key_packages(Session& session);

}  // namespace tirna::core
