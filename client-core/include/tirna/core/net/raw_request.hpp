#pragma once
// One authenticated request whose method and path the caller gives as text, answered as a
// generic JSON value: the node-administration pages speak to "/admin…" this way.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tirna/common/error.hpp"
#include "tirna/core/net/node_api.hpp"
#include "tirna/core/net/token_source.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::core {

// Sends `method` to the API base followed by `path`, with the bearer token and, when given, the
// JSON `body`. `path` must begin with a single "/" and hold no "..", backslash, "?", "#" or
// control character: callers percent-encode every segment they build from data. An empty or
// blank reply is the JSON null; a refusal is check_status's error. Nothing is retried.
platform::async::Task<common::Result<nlohmann::json>> raw_request(const NodeApi& api, std::string_view token,
                                                                  std::string_view method, std::string_view path,
                                                                  std::optional<nlohmann::json> body);

// One try of the session's administration call: the current token, then raw_request.
platform::async::Task<common::Result<nlohmann::json>> admin_attempt(const NodeApi& api, TokenSource& tokens,
                                                                    std::string_view method, std::string_view path,
                                                                    std::optional<nlohmann::json> body);

}  // namespace tirna::core
