#pragma once
// A conversation this device entered, by a Welcome or by an external join.

#include <cstdint>

#include "tirna/common/uuid.hpp"

namespace tirna::core {

// The conversation, with its group's epoch at the moment this device entered it, and whether a
// Welcome brought it in (which used up one of the device's key packages on the node).
struct AcceptedConversation {
  common::Uuid conversation_id;
  std::uint64_t epoch = 0;
  bool by_welcome = false;
  bool operator==(const AcceptedConversation&) const = default;
};

}  // namespace tirna::core
