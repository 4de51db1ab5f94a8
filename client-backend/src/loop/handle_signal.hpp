#pragma once
// The loop's handling of its internal signals: fetched messages of the signed-in session go to
// the message handling, a room's signals become room events; signals of a replaced session or
// room are dropped.

#include "loop/backend_state.hpp"
#include "loop/signals.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::backend {

platform::async::Task<void> handle_signal(Backend& backend, BackendSignal signal);

}  // namespace tirna::backend
