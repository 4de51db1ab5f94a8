#pragma once
// Asynchronous host-name lookup through the operating system's resolver.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "tirna/common/error.hpp"
#include "tirna/platform/async/task.hpp"

namespace tirna::platform::http {

// The addresses of `host` (an address literal gives itself without a query), in the resolver's
// order without repeats; may be empty. Fails with the resolver's text, or when `limit` passes first.
async::Task<common::Result<std::vector<boost::asio::ip::address>>> resolve(
    std::string host, std::uint16_t port, std::optional<std::chrono::milliseconds> limit = {});

}  // namespace tirna::platform::http
