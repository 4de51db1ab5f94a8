#pragma once
// The loop's internal messages: from a call room (tagged with the room's generation) and from the
// fetches of new messages (tagged with the generation of the session they fetched for). A signal
// of a room or a session that has since been replaced is dropped.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "loop/inbox.hpp"
#include "tirna/backend/events.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/call_mode.hpp"
#include "tirna/core/store/records.hpp"

namespace tirna::backend {

struct BackendSignal {
  struct RoomStatus {
    common::Uuid conversation_id;
    std::uint64_t room_generation = 0;
  };
  struct RoomUpdate {
    std::vector<RoomParticipant> participants;
    float metric = 0;
    common::Uuid conversation_id;
    std::uint64_t room_generation = 0;
  };
  struct RoomEnded {
    std::optional<ShownText> reason;
    common::Uuid conversation_id;
    std::uint64_t room_generation = 0;
    // The members' encrypting note when the room would not start unprotected against it.
    std::optional<core::AuthenticatedCallMode> chosen_mode = std::nullopt;
  };
  struct Fetched {
    std::vector<core::DecryptedMessage> messages;  // messages of blocked senders already left out
    common::Uuid conversation_id;
    std::uint64_t session_generation = 0;
  };

  std::variant<RoomStatus, RoomUpdate, RoomEnded, Fetched> value;
};

using SignalSender = Inbox<BackendSignal>;

}  // namespace tirna::backend
