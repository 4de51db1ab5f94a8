#include "arms/calls.hpp"

#include "arms/not_built.hpp"

namespace tirna::backend {

platform::async::Task<void> run_calls_command(Backend& backend, BackendCommand&) {
  answer_not_built(backend);
  co_return;
}

}  // namespace tirna::backend
