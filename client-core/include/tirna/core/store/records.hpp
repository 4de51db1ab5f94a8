#pragma once
// The two records of a profile's history that travel beyond the session (to the backend and the
// window): an entry of the conversation list and one decrypted message.

#include <cstdint>
#include <string>

#include "tirna/common/uuid.hpp"

namespace tirna::core {

// One entry of the local conversation list.
struct StoredConversation {
  common::Uuid id;
  std::string peer_username;
  bool operator==(const StoredConversation&) const = default;
};

// One message of a conversation after decryption, as a fetch yields it and the history gives it back.
struct DecryptedMessage {
  common::Uuid sender_user_id;
  std::int64_t id = 0;
  std::string text;
  bool operator==(const DecryptedMessage&) const = default;
};

}  // namespace tirna::core
