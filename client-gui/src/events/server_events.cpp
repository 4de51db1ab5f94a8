// The server rail and the channels of each server.

#include "events/main_events.hpp"

namespace tirna::gui {

void apply(MainContext& c, Ev::Servers&& e) {
  c.state.servers = std::move(e.servers);
}

void apply(MainContext& c, Ev::Channels&& e) {
  for (const auto& channel : e.channels) {
    c.state.channel_servers[channel.id] = e.server_id;
    c.state.channel_private[channel.id] = channel.is_private;
  }
  c.state.channels[e.server_id] = std::move(e.channels);
}

}  // namespace tirna::gui
