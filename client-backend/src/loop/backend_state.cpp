#include "loop/backend_state.hpp"

#include <utility>

namespace tirna::backend {

EventSink Backend::session_events() const {
  return events.for_session(gate, signed_in ? signed_in->generation : gate->current());
}

platform::async::Task<void> Backend::install_session(std::shared_ptr<core::Session> session) {
  files->set_dir(session->files_dir());
  co_await sign_out();
  signed_in = SignedIn{std::move(session), gate->current()};
}

platform::async::Task<void> Backend::sign_out() {
  auto ending = std::exchange(signed_in, std::nullopt);
  // First: from here on nothing of the old session reaches the loop or the window.
  gate->advance();
  if (ending) co_await ending->session->end();
}

}  // namespace tirna::backend
