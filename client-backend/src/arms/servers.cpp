/*
 * Runs the server and channel commands against the signed-in session and answers through
 * backend.events. The dispatcher at the bottom matches the command's variant to a handler, which
 * awaits a core call and turns its result into events. A failure of the call a command directly
 * asks for becomes an Error event, while extra data such as slow modes, categories or emojis is
 * dropped without one. Handlers borrow the session and ids by reference, so the dispatcher's frame
 * has to stay alive until they finish.
 */
#include "arms/servers.hpp"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tasks/picture_decode.hpp"
#include "tirna/core/requests/channels.hpp"
#include "tirna/core/requests/media.hpp"
#include "tirna/core/servers/listings.hpp"
#include "tirna/core/servers/server_creation.hpp"
#include "tirna/core/session/authed_call.hpp"
#include "tirna/core/session/people.hpp"

namespace tirna::backend {
namespace {

using platform::async::Task;
using C = BackendCommand;
using E = BackendEvent;

// The whole local conversation list, after a new channel has its row; dropped when unreadable.
Task<void> send_conversations(Backend& backend, core::Session& session) {
  if (auto listed = co_await core::stored_conversations(session)) {
    backend.events.send(E::Conversations{std::move(*listed)});
  }
}

Task<void> create_server(Backend& backend, core::Session& session, const C::CreateServer& command) {
  auto created = co_await core::create_server(session, command.name, command.first_channel_name);
  if (!created) co_return backend.events.send(E::Error{std::move(created).error()});
  // Goes out before ServerCreated, so the window has the refreshed list when it hears of the new
  // ids. An unreadable list does not hold back the event below.
  co_await send_conversations(backend, session);
  // A command without a first channel name reports kDefaultChannelName; a name that is present but
  // empty is passed on as it is.
  backend.events.send(E::ServerCreated{
      command.name, command.first_channel_name.value_or(std::string(core::kDefaultChannelName)),
      created->server_id, created->channel_id});
}

Task<void> create_channel(Backend& backend, core::Session& session, const C::CreateChannel& command) {
  auto created = co_await core::create_channel(session, command.server_id, command.name, command.is_private,
                                               command.voice_encrypted);
  if (!created) co_return backend.events.send(E::Error{std::move(created).error()});
  co_await send_conversations(backend, session);
  // Name, server and privacy are echoed from the command, not read back; just *created comes from
  // the creation call.
  backend.events.send(E::ChannelCreated{command.name, command.server_id, *created, command.is_private});
}

Task<void> refresh_servers(Backend& backend, core::Session& session) {
  auto servers = co_await core::list_servers(session);
  if (!servers) co_return backend.events.send(E::Error{std::move(servers).error()});
  backend.events.send(E::Servers{std::move(*servers)});
}

// Asks the node directly instead of going through core::list_channels, because send_categories
// needs the category_id of the full core::Channel.
Task<common::Result<std::vector<core::Channel>>> read_channels(core::Session& session, const common::Uuid& server_id) {
  co_return co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::get_server_channels(api, token, server_id);
  });
}

// The slow-mode map as the window takes it; dropped when the channel list cannot be read.
Task<void> send_slow_modes(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  auto modes = co_await core::slow_mode_by_channel(session, server_id);
  if (!modes) co_return;
  std::unordered_map<common::Uuid, std::uint32_t> seconds;
  // The window's event holds unsigned seconds; set_slow_mode converts the other way, to the signed
  // type its request takes.
  for (const auto& [channel, value] : *modes) seconds.emplace(channel, static_cast<std::uint32_t>(value));
  backend.events.send(E::SlowModes{std::move(seconds), server_id});
}

Task<void> send_channels(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  auto channels = co_await core::list_channels(session, server_id);
  if (!channels) co_return backend.events.send(E::Error{std::move(channels).error()});
  std::vector<ChannelEntry> entries;
  entries.reserve(channels->size());
  // The names are moved out, so the channel list must not be read after this loop.
  for (auto& channel : *channels) entries.push_back({std::move(channel.name), channel.id, channel.is_private});
  backend.events.send(E::Channels{std::move(entries), server_id});
}

// The categories, sent only when both they and a fresh read of the channels succeed.
Task<void> send_categories(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  auto categories = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::get_server_categories(api, token, server_id);
  });
  auto channels = co_await read_channels(session, server_id);
  // Placements are useless without the categories they point to, so a failure of either read sends
  // nothing and the window gets no half picture.
  if (!categories || !channels) co_return;
  std::unordered_map<common::Uuid, common::Uuid> placed;
  for (const auto& channel : *channels) {
    // A channel without a category gets no entry: with A in category X and B in none, the map is
    // {A: X}, and B's absence is what marks it as uncategorised.
    if (channel.category_id) placed.insert_or_assign(channel.id, *channel.category_id);
  }
  backend.events.send(E::ChannelCategories{std::move(*categories), std::move(placed), server_id});
}

Task<void> send_emojis_and_stickers(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  // Emojis and stickers are read independently, so a failure here still lets the stickers through.
  // A successful but empty list is sent too.
  if (auto emojis = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
        return core::get_server_emojis(api, token, server_id);
      })) {
    backend.events.send(E::ServerEmojis{std::move(*emojis), server_id});
  }
  if (auto stickers = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
        return core::get_server_stickers(api, token, server_id);
      })) {
    backend.events.send(E::ServerStickers{std::move(*stickers), server_id});
  }
}

// Each step reports on its own; a failed one keeps none of the later ones from running.
Task<void> open_server(Backend& backend, core::Session& session, const common::Uuid& server_id) {
  // Awaited one after another, so Channels is sent before the events that refer to channels by id.
  // This is the one step of the four that reports a failure as an Error.
  co_await send_channels(backend, session, server_id);
  co_await send_categories(backend, session, server_id);
  co_await send_emojis_and_stickers(backend, session, server_id);
  co_await send_slow_modes(backend, session, server_id);
}

Task<void> set_slow_mode(Backend& backend, core::Session& session, const C::SetSlowMode& command) {
  auto set = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return core::put_slow_mode(api, token, command.server_id, command.channel_id,
                               static_cast<std::int32_t>(command.seconds));
  });
  if (!set) co_return backend.events.send(E::Error{std::move(set).error()});
  // Reads the whole server's map again rather than echoing the requested seconds. If that read
  // fails, no event follows, though the change itself was accepted.
  co_await send_slow_modes(backend, session, command.server_id);
}

// A custom picture of a server, in the event `Event` (EmojiImage or StickerImage). Both share the
// emoji's decoding message. The picture comes from others: decoded off the loop, its size checked
// before decoding.
template <class Event, class Fetch>
Task<void> fetch_picture(Backend& backend, core::Session& session, const common::Uuid& id, Fetch fetch) {
  auto bytes = co_await core::authed_request(session, [&](const core::NodeApi& api, std::string_view token) {
    return fetch(api, token, id);
  });
  if (!bytes) co_return backend.events.send(E::Error{std::move(bytes).error()});
  // The result has two layers: an error is reported above, while a successful answer without a
  // picture sends the event with nullopt, so the window still gets a reply for this id.
  if (!*bytes) co_return backend.events.send(Event{std::nullopt, id});
  // `id` refers into the command, which may be gone when the decode finishes, so the callback
  // captures its own copy.
  const common::Uuid picture = id;
  spawn_picture_decode(
      backend, std::move(**bytes), [picture](DecodedImage image) { return Event{std::move(image), picture}; },
      "gui-backend-spawn-backend-30");
}

}  // namespace

Task<void> run_servers_command(Backend& backend, BackendCommand& command) {
  // A session must be signed in, as signed_in is dereferenced unchecked. The shared_ptr copy keeps
  // the session alive across the awaits below even if backend.signed_in is replaced meanwhile.
  const std::shared_ptr<core::Session> held = backend.signed_in->session;
  core::Session& session = *held;
  // get_if points into command.value, so the command must stay unchanged until the handler
  // returns. A command matching no branch ends without an event.
  if (auto* create = std::get_if<C::CreateServer>(&command.value)) {
    co_await create_server(backend, session, *create);
  } else if (std::holds_alternative<C::RefreshServers>(command.value)) {
    co_await refresh_servers(backend, session);
  } else if (auto* open = std::get_if<C::OpenServer>(&command.value)) {
    co_await open_server(backend, session, open->server_id);
  } else if (auto* slow = std::get_if<C::SetSlowMode>(&command.value)) {
    co_await set_slow_mode(backend, session, *slow);
  } else if (auto* emoji = std::get_if<C::FetchEmojiImage>(&command.value)) {
    // The template argument picks the event and the function argument the request; the two have to
    // be of the same kind.
    co_await fetch_picture<E::EmojiImage>(backend, session, emoji->emoji_id, core::get_emoji_image);
  } else if (auto* sticker = std::get_if<C::FetchStickerImage>(&command.value)) {
    co_await fetch_picture<E::StickerImage>(backend, session, sticker->sticker_id, core::get_sticker_image);
  } else if (auto* channel = std::get_if<C::CreateChannel>(&command.value)) {
    co_await create_channel(backend, session, *channel);
  }
}

}  // namespace tirna::backend
