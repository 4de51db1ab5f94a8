#pragma once
// The signed-in session's notification loop: every conversation the node names is fetched
// through the session's single-flight fetches and handed to the loop as a signal. It ends with
// the session.

#include "loop/backend_state.hpp"

namespace tirna::backend {

// Starts it for the session in the slot; nothing when the slot is empty.
void start_notification_loop(Backend& backend);

// The fetch context of the session in the slot (which must hold one).
struct FetchContext;
FetchContext fetch_context_of(const Backend& backend);

}  // namespace tirna::backend
