#pragma once
// Password sign-in: the account identity from the login name and password, through one OPRF
// exchange with the node. Needs no bearer token.

#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/crypto/identity.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Blinds the password, POSTs it to "/identity/oprf", unblinds the node's answer and derives the
// identity with Argon2id on the runtime's blocking pool. A password shorter than MIN_PASSWORD_LEN
// characters fails with "core-password-identity-1" before anything is sent.
platform::async::Task<common::Result<crypto::Identity>> password_identity(const NodeApi& api,
                                                                          std::string_view login_name,
                                                                          std::string_view password);

}  // namespace tirna::core
