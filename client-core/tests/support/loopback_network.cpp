#include "loopback_network.hpp"

#include "tirna/platform/webrtc/gst_stack.hpp"

namespace tirna::core::testing {

calls::HostLookup table_lookup(std::map<std::string, std::vector<std::string>> names) {
  // An unlisted host gives an empty list. The coroutine reads the map inside the closure, so the
  // lookup must outlive its tasks.
  return [names = std::move(names)](std::string host, std::string) -> platform::async::Task<std::vector<std::string>> {
    const auto found = names.find(host);
    co_return found == names.end() ? std::vector<std::string>{} : found->second;
  };
}

calls::CallNetwork loopback_network() {
  return {platform::webrtc::gst_stack(), table_lookup({{"localhost", {"127.0.0.1"}}}), "127.0.0.1"};
}

}  // namespace tirna::core::testing
