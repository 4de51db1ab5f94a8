/*
 * Tells whether an AcceptedWithoutId can be found in an error.
 */
#include "tirna/core/requests/accepted.hpp"

namespace tirna::core {

bool is_accepted_without_id(const common::Error& error) noexcept { return error.find<AcceptedWithoutId>() != nullptr; }

}  // namespace tirna::core
