#pragma once
// The answer of a command family whose arms are not built yet: one error event, never silence.

#include "loop/backend_state.hpp"

namespace tirna::backend {

void answer_not_built(const Backend& backend);

}  // namespace tirna::backend
