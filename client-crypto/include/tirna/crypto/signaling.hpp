#pragma once
// Call signals wrapped in the call envelope {"kind":"tirna.call.v1","signal":{...}} and sent as
// ordinary conversation messages; the test whether a payload counts as a chat message; and the
// id of a conversation's call room.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tirna/common/uuid.hpp"

namespace tirna::crypto {

using common::Uuid;

// One call signal; its JSON object has "type" first, then the fields in declaration order.
struct CallSignal {
  struct Invite {
    Uuid call_id;
    Uuid from;
    Uuid to;
    std::string sdp;  // the sender's offer
    bool operator==(const Invite&) const = default;
  };
  struct Answer {
    Uuid call_id;
    Uuid from;
    Uuid to;
    std::string sdp;  // the sender's answer
    bool operator==(const Answer&) const = default;
  };
  struct Leave {
    Uuid call_id;
    Uuid from;
    bool operator==(const Leave&) const = default;
  };
  struct Presence {
    Uuid from;
    bool operator==(const Presence&) const = default;
  };

  std::variant<Invite, Answer, Leave, Presence> value;
  bool operator==(const CallSignal&) const = default;
};

inline constexpr std::string_view kCallEnvelopeKind = "tirna.call.v1";

// The envelope as compact JSON text.
std::string encode_call_envelope(const CallSignal& signal);
// The signal of a call envelope of kind "tirna.call.v1"; nothing for any other payload.
std::optional<CallSignal> decode_call_envelope(std::string_view payload);
// False only for payloads whose kind is one of the control kinds of the "tirna." family.
bool is_chat_message(std::string_view payload);
// The name-based (version 5, SHA-1) UUID of the conversation id in the OID namespace.
Uuid call_room_id(const Uuid& conversation_id);

}  // namespace tirna::crypto
