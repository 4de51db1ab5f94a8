/*
 * Asks the node at one address for its info and sends a single event, with or without an answer.
 */
#include "tasks/node_info_task.hpp"

#include <optional>
#include <utility>

#include "tirna/core/net/node_api.hpp"
#include "tirna/core/requests/sign_in.hpp"

namespace tirna::backend {

platform::async::Task<void> node_info_task(EventSink events, std::string address) {
  std::optional<core::NodeInfo> info;
  {
    // `api` gets the address by name, not moved, because the event still needs it.
    core::NodeApi api(address);
    if (auto answer = co_await core::get_node_info(api)) info = std::move(*answer);
  }
  events.send(BackendEvent::NodeInfo{std::move(address), std::move(info)});
}

}  // namespace tirna::backend
