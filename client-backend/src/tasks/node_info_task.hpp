#pragma once
// What a node says about itself, asked once for one address without a session: the answer, or
// none on any failure (no error is shown), always named by the address as given.

#include <string>

#include "loop/event_sink.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> node_info_task(EventSink events, std::string address);

}  // namespace tirna::backend
