#pragma once
// The guarded page fetcher: turns a link from a chat message into a preview card.
//
// The link comes from someone else's message, so every request is guarded: only http and
// https, the host resolved here and refused when any of its addresses is internal, the
// connection pinned to exactly the checked addresses (no proxy, which would resolve the name
// itself), redirects followed by hand with every check repeated, and fixed time and size limits.

#include <chrono>
#include <cstddef>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "tirna/common/bytes.hpp"
#include "tirna/common/error.hpp"
#include "tirna/link_preview/payload.hpp"
#include "tirna/link_preview/url.hpp"
#include "tirna/platform/async/task.hpp"
#include "tirna/platform/http/client.hpp"

namespace tirna::link_preview {

inline constexpr std::size_t kPageLimit = 524'288;
inline constexpr std::size_t kPictureLimit = 153'600;
// A limit of at least this size cuts a longer body; a smaller limit refuses it.
inline constexpr std::size_t kCutFromLimit = 524'288;
// The first request and at most three redirects.
inline constexpr int kMaxRequests = 4;
// Covers connecting, sending, the reply head and the whole body of one request.
inline constexpr std::chrono::seconds kRequestTimeLimit{5};
// The name lookup before each request has a limit of its own.
inline constexpr std::chrono::seconds kNameLookupTimeLimit{5};
inline constexpr std::string_view kUserAgent = "Mozilla/5.0 (compatible; TirnaLinkPreview/1.0)";
inline constexpr std::string_view kAcceptHeader = "text/html,application/xhtml+xml,image/*;q=0.8";

enum class Resource { page, picture };

struct Fetched {
  Url address;  // reached after redirects
  common::Bytes body;
};

// The card for `link`; `allow_local` skips the internal-address guard.
platform::async::Task<common::Result<Preview>> fetch_preview(std::string link, bool allow_local);

// The body at `address`, following at most three redirects, within `limit` bytes: a page is cut
// at its limit, a picture over its limit is refused.
platform::async::Task<common::Result<Fetched>> get_limited(std::string address, std::size_t limit, bool allow_local,
                                                           Resource kind);

// A client that connects only to the checked addresses of `address`'s host.
platform::async::Task<common::Result<platform::http::Client>> pinned_client(Url address, bool allow_local);

// False for unspecified, loopback, private, shared, link-local, documentation, benchmarking,
// multicast, reserved and broadcast addresses, and IPv6 forms that embed an internal IPv4 one.
bool is_public_ip(const boost::asio::ip::address& address);

}  // namespace tirna::link_preview
