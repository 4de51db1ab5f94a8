#include "arms/membership.hpp"

#include "arms/not_built.hpp"

namespace tirna::backend {

platform::async::Task<void> run_membership_command(Backend& backend, BackendCommand&) {
  answer_not_built(backend);
  co_return;
}

}  // namespace tirna::backend
