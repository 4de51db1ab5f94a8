#pragma once
// The status check every reply of the node's REST API passes before anything reads it.

#include "tirna/common/error.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/http/client.hpp"
#include "tirna/platform/http/request.hpp"

namespace tirna::core {

// A 2xx reply is returned as it is. Any other becomes an error carrying the HttpError, with the
// catalogue message for the refusal placed over it when one applies.
common::Result<platform::http::Response> check_status(platform::http::Response reply);

// The same for a reply whose body is still streaming: a 2xx reply is returned with its body
// unread; a refusal's body is read here, and a failure while reading leaves it empty.
platform::async::Task<common::Result<platform::http::ResponseStream>> check_status(
    platform::http::ResponseStream reply);

}  // namespace tirna::core
