#pragma once
// Opening a conversation: with one person (or the notes to self) reusing one that exists, or a
// new group of several people created with all their devices and the account's other devices at
// once.

#include <string>
#include <string_view>
#include <vector>

#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

struct StartedConversation {
  common::Uuid conversation_id;
  bool created = false;  // false: an existing conversation was found
  bool operator==(const StartedConversation&) const = default;
};

// `typed` is one name. A stored conversation whose title is that name (ASCII case aside), whose
// group this device holds and whose members are exactly the account and that person (for the own
// name: the account alone) is reused; otherwise a new one is started. The voice-encrypted flag
// only reaches the node for a new conversation.
platform::async::Task<common::Result<StartedConversation>> start_conversation(Session& session,
                                                                             std::string_view typed,
                                                                             bool voice_encrypted);

// Takes the MLS mutex for the whole call. Resolves every name, claims the devices, creates the
// group, registers the conversation on the node, saves the group, publishes its group information
// and writes the local row, and only then sends the Welcomes, so that a Welcome that fails never
// leaves this device without the conversation. Fails with "core-start-group-conversation-1" for
// an empty list, else with the first failing step's error (nothing is undone).
platform::async::Task<common::Result<common::Uuid>> start_group_conversation(Session& session,
                                                                             const std::vector<std::string>& names,
                                                                             bool voice_encrypted);

}  // namespace tirna::core
