/*
 * Parses an absolute URI, then rejects a path after the authority that lacks its leading slash; an
 * empty path is accepted. The result is a view, so the text must outlive it.
 */
#include "url_parse.hpp"

#include <boost/url/grammar/error.hpp>
#include <boost/url/parse.hpp>

namespace tirna::core::net_detail {

boost::system::result<boost::urls::url_view> parse_url(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (parsed && parsed->has_authority() && !parsed->encoded_path().empty() && !parsed->encoded_path().starts_with('/')) {
    return boost::urls::grammar::error::invalid;
  }
  return parsed;
}

}  // namespace tirna::core::net_detail
