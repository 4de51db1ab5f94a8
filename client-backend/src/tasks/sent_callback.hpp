#pragma once
// The outcome of a message send that the window did not wait for (a file sent, a forward): the
// message shown as the user's own, or one error event.

#include <cstdint>
#include <string>

#include "loop/event_sink.hpp"
#include "tirna/common/error.hpp"
#include "tirna/common/uuid.hpp"

namespace tirna::backend {

struct SendContext {
  EventSink events;
  common::Uuid conversation_id;
  common::Uuid own_user_id;
};

struct SentMessage {
  std::int64_t message_id = 0;
  std::string payload;  // the text that was sent
};

// Success: Messages with one own entry ("(вы) " and the payload), then MessageSender. Failure:
// Error with "gui-backend-sent-callback-1" over the error's own text.
void sent_callback(const SendContext& context, common::Result<SentMessage> sent);

}  // namespace tirna::backend
