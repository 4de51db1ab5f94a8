/*
 * Sends one catalogue message as an Error, without awaiting anything or changing state.
 */
#include "arms/not_built.hpp"

#include "tirna/common/error.hpp"

namespace tirna::backend {

void answer_not_built(const Backend& backend) {
  backend.events.send(BackendEvent::Error{common::Error::message("gui-backend-command-unavailable-1")});
}

}  // namespace tirna::backend
