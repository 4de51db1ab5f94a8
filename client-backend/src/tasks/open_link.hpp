#pragma once
// Opening a pasted or handed-over link on the signed-in node: a server or conversation join
// request, or the conversation with a user. The one outcome reaches the window as an event: a
// notice, the new conversation list, or an error.

#include <string_view>

#include "loop/event_sink.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

// `bare_id_is_server`: whether a bare id names a server invite (the server-add window) rather
// than a conversation invite.
platform::async::Task<void> open_link(core::Session& session, const EventSink& events, std::string_view text,
                                      bool bare_id_is_server);

}  // namespace tirna::backend
