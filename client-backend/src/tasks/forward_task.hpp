#pragma once
// Forwarding one message into another conversation: the author's name chosen, a forwarded
// message never nested (forwarding a forward keeps its first author), a file uploaded anew under
// a new blob and key for the target and copied locally under its new name, and the outcome
// reported through sent_callback.

#include <memory>
#include <optional>
#include <string>

#include "loop/event_sink.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

struct ForwardRequest {
  common::Uuid target;
  common::Uuid own_user_id;
  std::string from_name;  // may be empty: the name is then looked up
  std::string payload;    // the forwarded message's text as stored
  common::Uuid source;
  std::optional<common::Uuid> source_sender;
};

platform::async::Task<void> forward_task(std::shared_ptr<core::Session> session, EventSink events,
                                         ForwardRequest request);

}  // namespace tirna::backend
