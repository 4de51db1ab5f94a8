#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "tirna/link_preview/fetch.hpp"

namespace lp = tirna::link_preview;

namespace {

TEST(IsPublicIp, RefusesInternalRanges) {
  const char* internal[] = {
      // IPv4
      "0.0.0.0", "0.255.1.1", "10.1.2.3", "100.64.0.1", "100.127.255.255", "127.0.0.1", "127.8.8.8",
      "169.254.169.254", "172.16.0.1", "172.31.255.255", "192.0.0.8", "192.0.2.1", "192.168.1.1", "198.18.0.1",
      "198.19.255.255", "198.51.100.7", "203.0.113.9", "224.0.0.1", "240.0.0.1", "255.255.255.255",
      // IPv6
      "::", "::1", "::10.0.0.1", "::8.8.8.8", "::ffff:10.0.0.1", "::ffff:127.0.0.1", "64:ff9b::10.0.0.1",
      "64:ff9b::7f00:1", "2002:0a00:0001::1", "2002:c0a8:0101::", "fc00::1", "fdff::1", "fe80::1", "febf::1",
      "fec0::1", "feff::1", "ff02::1", "ff00::"};
  for (const char* text : internal) EXPECT_FALSE(lp::is_public_ip(boost::asio::ip::make_address(text))) << text;
}

TEST(IsPublicIp, AllowsEverythingElse) {
  const char* allowed[] = {"1.1.1.1",     "8.8.8.8",         "9.255.255.255",  "11.0.0.0",         "100.63.255.255",
                           "100.128.0.0", "126.255.255.255", "169.253.0.1",    "172.15.255.255",   "172.32.0.0",
                           "192.0.1.1",   "192.0.3.1",       "192.167.0.1",    "198.17.255.255",   "198.20.0.0",
                           "198.51.101.1", "203.0.114.1",    "223.255.255.255", "::ffff:8.8.8.8",  "64:ff9b::8.8.8.8",
                           "2002:0808:0808::1", "2001:db8::1", "2606:4700::1111", "::1:0:0:1",     "fbff::1"};
  for (const char* text : allowed) EXPECT_TRUE(lp::is_public_ip(boost::asio::ip::make_address(text))) << text;
}

}  // namespace
