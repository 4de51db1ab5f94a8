#pragma once
// The test node's answers to its built-in endpoints.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "tirna/testnode/test_node.hpp"

namespace tirna::testnode {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// The reply to `request` from "/v1/info", "/v1/identity/oprf" or "/v1/admin…"; 404 elsewhere.
HttpResponse answer(const HttpRequest& request, const TestNodeOptions& options);

}  // namespace tirna::testnode
