#pragma once
// Publishing a key package of this device, so that others can add it to their groups.

#include "tirna/common/error.hpp"
#include "tirna/core/session/session.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Makes one key package, saves the MLS state with its private keys, then publishes it; a refused
// publication leaves a saved key package nobody can claim, never a published one this device
// cannot open.
platform::async::Task<common::Result<void>> upload_key_packages(Session& session);

}  // namespace tirna::core
