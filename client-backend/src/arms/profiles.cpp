#include "arms/profiles.hpp"

#include "arms/not_built.hpp"

namespace tirna::backend {

platform::async::Task<void> run_profiles_command(Backend& backend, BackendCommand&) {
  answer_not_built(backend);
  co_return;
}

}  // namespace tirna::backend
