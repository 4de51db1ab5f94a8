/*
 * Builds an HTTP client for one http or https address. It resolves the host once, then hands the
 * resulting addresses to the client as pins for that name and port. Unless local targets are
 * allowed, a single non-public address among the results rejects the whole lookup. That check runs
 * before the list is moved into the options, so the addresses checked are the ones pinned.
 */
#include "tirna/common/message_error.hpp"
#include "tirna/link_preview/fetch.hpp"
#include "tirna/platform/http/resolve.hpp"

namespace tirna::link_preview {

namespace http = platform::http;

platform::async::Task<common::Result<http::Client>> pinned_client(Url address, bool allow_local) {
  if (address.scheme != "http" && address.scheme != "https") {
    co_return common::fail(common::message_error("common-fetch-pinned-client-1"));
  }
  const std::string host = address.host.value_or("");
  const std::uint16_t port = address.port_or_default().value_or(0);
  // Brackets come off an IPv6 literal, so "[::1]" is looked up and pinned as "::1".
  std::string_view name = host;
  while (name.starts_with('[')) name.remove_prefix(1);
  while (name.ends_with(']')) name.remove_suffix(1);

  auto resolved = co_await http::resolve(std::string(name), port, kNameLookupTimeLimit);
  if (!resolved) co_return common::fail(common::message_error("common-fetch-pinned-client-4", {{"host", host}}));
  if (resolved->empty())
    co_return common::fail(common::message_error("common-fetch-pinned-client-5", {{"host", host}}));
  if (!allow_local) {
    for (const auto& ip : *resolved) {
      if (!is_public_ip(ip))
        co_return common::fail(common::message_error("common-fetch-pinned-client-6", {{"host", host}}));
    }
  }

  http::ClientOptions options;
  options.limits.total = kRequestTimeLimit;
  options.proxy = http::Proxy::none();
  options.pinned.push_back({std::string(name), port, std::move(*resolved)});
  co_return http::Client::create(std::move(options));
}

}  // namespace tirna::link_preview
