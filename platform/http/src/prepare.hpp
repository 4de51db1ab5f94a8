#pragma once
// Turning a Request and the client's options into a ready libcurl transfer.

#include <memory>
#include <optional>

#include "transfer.hpp"

namespace tirna::platform::http {

common::Result<std::shared_ptr<ResponseStream::Transfer>> prepare_transfer(const ClientOptions& options,
                                                                          Request request,
                                                                          std::optional<std::size_t> body_limit);

}  // namespace tirna::platform::http
