#pragma once
// The backend's hold on the call room this device is in; the call rooms implement it.

#include <optional>

#include "tirna/common/uuid.hpp"
#include "tirna/crypto/signaling.hpp"

namespace tirna::backend {

class CallRoom {
 public:
  virtual ~CallRoom() = default;
  virtual const common::Uuid& conversation_id() const noexcept = 0;
  // Whether the room's media is protected; none while that is not settled.
  virtual std::optional<bool> status() const = 0;
  // Queues a signal for the room; dropped when the room has ended.
  virtual void deliver_signal(crypto::CallSignal signal) = 0;
  // Asks the room to leave; returns at once.
  virtual void leave() = 0;
};

}  // namespace tirna::backend
