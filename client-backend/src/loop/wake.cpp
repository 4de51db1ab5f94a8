/*
 * Passes pings to the sleeping loop through a channel, guarded by a flag.
 */
#include "loop/wake.hpp"

#include <utility>

namespace tirna::backend {

Wake::Wake() : Wake(platform::async::make_channel<Ping>()) {}

Wake::Wake(std::pair<platform::async::Sender<Ping>, platform::async::Receiver<Ping>> channel)
    : sender_(std::move(channel.first)), receiver_(std::move(channel.second)) {}

void Wake::ping() {
  // Only the ping that flips the flag sends; later ones do nothing until arm() clears it.
  if (!pending_.exchange(true)) sender_.send(Ping{});
}

platform::async::Task<void> Wake::wait() { co_await receiver_.receive(); }

}  // namespace tirna::backend
