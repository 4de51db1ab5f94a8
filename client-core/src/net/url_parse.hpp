#pragma once
// Absolute URLs read with Boost.URL, refusing the texts whose authority it would cut short.

#include <boost/url/url_view.hpp>
#include <boost/system/result.hpp>
#include <string_view>

namespace tirna::core::net_detail {

// Boost.URL 1.81 reads "http://127.0.0.1.example/" as the IPv4 host 127.0.0.1 followed by the
// path ".example/"; a path after an authority must begin with "/", so such a reading is refused
// here rather than trusted as a loopback address.
boost::system::result<boost::urls::url_view> parse_url(std::string_view text);

}  // namespace tirna::core::net_detail
