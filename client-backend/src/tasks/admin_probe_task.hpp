#pragma once
// Whether the signed-in user administers the node and, when so, the six pages of the node
// administration screen read together: always exactly one NodeAdmin, never an error.

#include "loop/event_sink.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> admin_probe_task(core::Session& session, const EventSink& events);

}  // namespace tirna::backend
