#pragma once
// The outcome of a send the window did not wait for (a forward, a file): the sent message as the
// user's own entry and its sender, or one error.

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
  std::string payload;
};

void sent_callback(const SendContext& context, common::Result<SentMessage> result);

}  // namespace tirna::backend
