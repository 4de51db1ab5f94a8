/*
 * Looks up a host with the system resolver and returns its distinct addresses, or an error text
 * when the lookup fails or outlasts the optional limit. The resolver's handler sends one result
 * into a channel, and the coroutine waits at the other end.
 */
#include "tirna/platform/http/resolve.hpp"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <memory>

#include "tirna/platform/async/channel.hpp"
#include "tirna/platform/async/time.hpp"

namespace tirna::platform::http {

using Addresses = std::vector<boost::asio::ip::address>;

async::Task<common::Result<Addresses>> resolve(std::string host, std::uint16_t port,
                                               std::optional<std::chrono::milliseconds> limit) {
  // The lookup reports into a channel rather than being awaited directly: the system resolver
  // cannot be interrupted, so on a time-out the lookup is left to finish on its own.
  auto [sender, receiver] = async::make_channel<common::Result<Addresses>>();
  // Shared with the handler, because destroying a resolver cancels its lookup, and this coroutine
  // may end first on a time-out.
  auto resolver = std::make_shared<boost::asio::ip::tcp::resolver>(co_await boost::asio::this_coro::executor);
  resolver->async_resolve(
      host, std::to_string(port),
      [resolver, sender = std::move(sender)](const boost::system::error_code& error,
                                             const boost::asio::ip::tcp::resolver::results_type& results) {
        if (error) {
          sender.send(common::fail(error.message()));
          return;
        }
        Addresses addresses;
        for (const auto& entry : results) {
          const auto address = entry.endpoint().address();
          // The first occurrence keeps its place, so the resolver's order survives: A, B, A gives
          // A, B.
          if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
        }
        sender.send(std::move(addresses));
      });
  // The task reaches `receiver` through the lambda's captures, so the lambda is a named local that
  // outlives the await.
  auto outcome = [&]() -> async::Task<common::Result<Addresses>> {
    auto received = co_await receiver.receive();
    if (!received) co_return common::fail("the name lookup ended without a result");
    co_return std::move(*received);
  };
  if (!limit) co_return co_await outcome();
  auto timed = co_await async::with_timeout(outcome(), *limit);
  if (!timed) co_return common::fail("the name lookup took longer than " + std::to_string(limit->count()) + " milliseconds");
  co_return std::move(*timed);
}

}  // namespace tirna::platform::http
