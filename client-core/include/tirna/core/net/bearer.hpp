#pragma once
// Attaching the bearer token: it never travels in the clear, so a plain "http" or "ws" address
// is accepted only for a loopback host.

#include <string_view>

#include "tirna/common/error.hpp"
#include "tirna/platform/http/request.hpp"

namespace tirna::core {

// Succeeds for an https or wss address, and for an http or ws one whose host is "localhost" or
// a loopback address; refuses every other address with a plain error.
common::Result<void> check_token_transport(std::string_view url);

// Checks `request.url` and adds "Authorization": "Bearer " and the token, marked sensitive.
common::Result<void> add_bearer(platform::http::Request& request, std::string_view token);

}  // namespace tirna::core
