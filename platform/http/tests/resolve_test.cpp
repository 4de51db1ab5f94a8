/*
 * Runs resolve() to its end with block_on, on a runtime made anew in each test, and checks both
 * sides of the result: the address list on success and the error text on failure.
 */
#include "tirna/platform/http/resolve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <string>

#include "tirna/platform/async/runtime.hpp"

namespace tirna::platform::http {
namespace {

using boost::asio::ip::make_address;
using std::chrono::seconds;

TEST(Resolve, AddressLiteralsResolveToThemselves) {
  async::Runtime runtime(2);
  for (const char* literal : {"127.0.0.1", "::1", "203.0.113.9"}) {
    auto addresses = runtime.block_on(resolve(literal, 443, seconds(20)));
    ASSERT_TRUE(addresses.has_value()) << literal << ": " << addresses.error().text();
    // The whole list is compared, so a literal must give exactly one address: "::1" yields {::1},
    // and a second copy of it would fail.
    EXPECT_EQ(*addresses, std::vector{make_address(literal)});
  }
}

TEST(Resolve, LocalhostGivesLoopbackWithoutRepeats) {
  async::Runtime runtime(2);
  auto addresses = runtime.block_on(resolve("localhost", 80));
  ASSERT_TRUE(addresses.has_value()) << addresses.error().text();
  // An empty list would pass both the loop and the duplicate check below without testing anything.
  ASSERT_FALSE(addresses->empty());
  for (const auto& address : *addresses) EXPECT_TRUE(address.is_loopback()) << address.to_string();
  auto sorted = *addresses;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST(Resolve, UnknownNameFailsWithTheResolversText) {
  // A label longer than 63 bytes fits in no DNS query, so the system resolver turns the name down
  // itself: the failure path runs without asking any name server.
  const std::string unaskable = std::string(64, 'a') + ".invalid";
  async::Runtime runtime(2);
  auto addresses = runtime.block_on(resolve(unaskable, 80, seconds(30)));
  ASSERT_FALSE(addresses.has_value());
  EXPECT_EQ(addresses.error().text(), make_error_code(boost::asio::error::host_not_found).message());
}

}  // namespace
}  // namespace tirna::platform::http
