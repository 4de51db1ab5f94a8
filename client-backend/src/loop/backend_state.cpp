#include "loop/backend_state.hpp"

#include <chrono>
#include <utility>

#include "tasks/conversation_fetch.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::backend {

EventSink Backend::session_events() const {
  return events.for_session(gate, signed_in ? signed_in->generation : gate->current());
}

const std::shared_ptr<const CallSetup>& Backend::call_setup() {
  if (!calls) calls = std::make_shared<const CallSetup>(CallSetup{core::calls::default_call_network(), {}, {}});
  return calls;
}

platform::async::Task<void> Backend::install_session(std::shared_ptr<core::Session> session) {
  files->set_dir(session->files_dir());
  co_await sign_out();
  signed_in = SignedIn{std::move(session), gate->current(), std::make_shared<ConversationFetches>(), {}};
}

platform::async::Task<void> Backend::sign_out() {
  auto ending = std::exchange(signed_in, std::nullopt);
  // First: from here on nothing of the old session reaches the loop or the window.
  gate->advance();
  if (!ending) co_return;
  co_await ending->session->end();
  // The cancelled notification loop ends at its next step.
  while (!ending->listener.done()) co_await platform::async::sleep(std::chrono::milliseconds(1));
}

}  // namespace tirna::backend
