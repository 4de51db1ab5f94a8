#include "tasks/listener.hpp"

#include "tasks/conversation_fetch.hpp"
#include "tirna/core/session/notifications.hpp"

namespace tirna::backend {

FetchContext fetch_context_of(const Backend& backend) {
  return FetchContext{backend.signed_in->fetches, backend.signals, backend.signed_in->generation};
}

void start_notification_loop(Backend& backend) {
  if (!backend.signed_in) return;
  // The session stops the task when it ends; the slot keeps its handle to see it finish.
  backend.signed_in->listener = core::start_listen_task(backend.executor, backend.signed_in->session,
                                                        fetch_on_notification(backend.executor, fetch_context_of(backend)));
}

}  // namespace tirna::backend
