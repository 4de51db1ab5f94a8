#pragma once
// Which administration requests the window may have the backend send: one of the usual methods
// to a path under "/admin/" that cannot climb out of it or carry a query or fragment, written
// plainly or percent-escaped.

#include <string_view>

namespace tirna::backend {

bool is_allowed_admin_request(std::string_view method, std::string_view path);

}  // namespace tirna::backend
