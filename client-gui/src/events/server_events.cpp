// The server rail, the channels of each server, the server settings window's lists, node
// administration, and the pictures of custom emoji, stickers and avatars.

#include <algorithm>
#include <string_view>

#include "admin/node_admin.hpp"
#include "events/main_events.hpp"
#include "textures/named_texture.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/core/servers/standing.hpp"

namespace tirna::gui {

namespace {

namespace perm = core::permission;

// Makes a new channel known everywhere at once: both lookup maps, the server's list and the
// selection, so the screen opens on it. `channels[server]` creates an empty list when the server
// had none, as it does for a server made a moment ago.
void add_channel(UiState& s, const Uuid& server, backend::ChannelEntry channel) {
  s.channel_servers[channel.id] = server;
  s.channel_private[channel.id] = channel.is_private;
  s.selected_conversation = channel.id;
  s.selected_server = server;
  // The move comes last because the lines above still read the channel's id and privacy flag.
  s.channels[server].push_back(std::move(channel));
}

// A picture replaces the one held for `id`; none removes it, so the screens show their placeholder.
void put_picture(UuidMap<platform::ui::Texture>& map, std::string_view kind, const Uuid& id,
                 const std::optional<backend::DecodedImage>& image) {
  // Two cases fall through to the erase below: no picture in the event, and one that
  // load_image_texture cannot turn into a texture. The texture held before is kept in neither
  // case.
  if (image) {
    if (auto loaded = load_image_texture(kind, id, *image)) {
      map.insert_or_assign(id, std::move(loaded->texture));
      return;
    }
  }
  map.erase(id);  // also for a picture whose bytes do not match its size
}

}  // namespace

// Asks the backend to open each listed server, every time a list arrives. The list moves into the
// state only at the end, since both the commands and the search for the shown server read it.
void apply(MainContext& c, Ev::Servers&& e) {
  for (const auto& server : e.servers) c.app.send(backend::BackendCommand::OpenServer{server.id});
  if (const auto& shown = c.state.server_settings.server_id) {
    const bool still_there =
        std::any_of(e.servers.begin(), e.servers.end(), [&](const core::ServerSummary& s) { return s.id == *shown; });
    // The whole settings state is reset, not just the id, so members, roles or bans of a server
    // that is gone cannot show up under the next one. `shown` refers into that state and is not
    // read after this.
    if (!still_there) c.state.server_settings = {};
  }
  c.state.servers = std::move(e.servers);
}

// Fills the per-channel maps first, while the entries are still in the event, then replaces the
// server's list as a whole.
void apply(MainContext& c, Ev::Channels&& e) {
  for (const auto& channel : e.channels) {
    c.state.channel_servers[channel.id] = e.server_id;
    c.state.channel_private[channel.id] = channel.is_private;
  }
  c.state.channels[e.server_id] = std::move(e.channels);
}

// Categories and the channels' places in them are replaced together, so both come from the same
// answer.
void apply(MainContext& c, Ev::ChannelCategories&& e) {
  c.state.channel_categories[e.server_id] = {std::move(e.categories), std::move(e.channel_categories)};
}

// The erasing has to come before the filling, or it would remove the intervals just set. With
// channels A and B known and A at 10 seconds, an event that lists only B at 30 leaves A without an
// entry and B at 30.
void apply(MainContext& c, Ev::SlowModes&& e) {
  // Intervals of channels the server no longer reports go, once its channel list is known.
  if (auto known = c.state.channels.find(e.server_id); known != c.state.channels.end())
    for (const auto& channel : known->second) c.state.slow_modes.erase(channel.id);
  for (const auto& [channel, seconds] : e.slow_modes) c.state.slow_modes[channel] = seconds;
}

void apply(MainContext& c, Ev::ServerEmojis&& e) { c.state.server_emojis[e.server_id] = std::move(e.emojis); }
void apply(MainContext& c, Ev::ServerStickers&& e) { c.state.server_stickers[e.server_id] = std::move(e.stickers); }

// The rail shows the new server without waiting for the next Servers event, and add_channel then
// opens its first channel, entered as not private. The server's name is copied into the summary,
// while the channel's name is moved.
void apply(MainContext& c, Ev::ServerCreated&& e) {
  c.state.servers.push_back(core::ServerSummary{e.server_id, e.name, "", true, true});
  add_channel(c.state, e.server_id, backend::ChannelEntry{std::move(e.channel_name), e.channel_id, false});
}

void apply(MainContext& c, Ev::ChannelCreated&& e) {
  add_channel(c.state, e.server_id, backend::ChannelEntry{std::move(e.name), e.channel_id, e.is_private});
}

// Serves two purposes: names and the user's own rights are taken from the list of whichever server
// it describes, while the list itself is kept only for the settings window that shows that server.
void apply(MainContext& c, Ev::ServerMembers&& e) {
  UiState& s = c.state;
  for (const auto& member : e.members)
    s.user_display_names[member.user_id] = common::without_disguising_characters(member.display_name.value_or(member.username));
  for (const auto& member : e.members) {
    // Only the user's own row decides the two flags; a list without that row leaves them as they
    // were.
    if (member.user_id != s.user_id) continue;
    const auto bits = core::ServerPermissions::from_wire(member.permissions);
    // An owner gets both rights whatever the permission bits say; for others each right depends on
    // its own mask.
    s.can_manage_channels[e.server_id] = member.is_owner || bits.any_of(perm::channels);
    s.can_moderate_messages[e.server_id] = member.is_owner || bits.any_of(perm::messages);
    break;
  }
  if (s.server_settings.shows(e.server_id)) s.server_settings.members = std::move(e.members);
}

// As with the other settings lists below, an answer for a server the window does not show is
// dropped, so a late one cannot replace the lists of the server opened since.
void apply(MainContext& c, Ev::ServerRoles&& e) {
  if (c.state.server_settings.shows(e.server_id)) c.state.server_settings.roles = std::move(e.roles);
}

void apply(MainContext& c, Ev::ServerJoinRequests&& e) {
  if (c.state.server_settings.shows(e.server_id)) c.state.server_settings.join_requests = std::move(e.requests);
}

void apply(MainContext& c, Ev::ServerInviteLink&& e) {
  if (c.state.server_settings.shows(e.server_id)) c.state.server_settings.invite_link = std::move(e.link);
}

void apply(MainContext& c, Ev::Reports&& e) {
  if (c.state.server_settings.shows(e.server_id)) c.state.server_settings.reports = std::move(e.reports);
}

void apply(MainContext& c, Ev::ServerModeration&& e) {
  ServerSettingsState& w = c.state.server_settings;
  if (!w.shows(e.server_id)) return;
  // A list the event does not carry keeps what is shown.
  if (e.bans) w.bans = std::move(*e.bans);
  if (e.mod_log) w.mod_log = std::move(*e.mod_log);
  if (e.invites) w.invites = std::move(*e.invites);
}

// An event without administration data clears the state. settle_author_disable runs after the
// assignment so that it works on the new data, and its commands go out through the callback.
void apply(MainContext& c, Ev::NodeAdmin&& e) {
  c.state.node_admin = e.admin ? std::optional(read_node_admin(*e.admin)) : std::nullopt;
  settle_author_disable(c.state, [&](backend::BackendCommand command) { c.app.send(std::move(command)); });
}
void apply(MainContext& c, Ev::AdminResponse&& e) { c.state.node_invite_link = std::move(e.response); }

void apply(MainContext& c, Ev::EmojiImage&& e) { put_picture(c.state.emoji_textures, "emoji", e.emoji_id, e.image); }
void apply(MainContext& c, Ev::StickerImage&& e) {
  put_picture(c.state.sticker_textures, "sticker", e.sticker_id, e.image);
}
void apply(MainContext& c, Ev::UserAvatar&& e) { put_picture(c.state.user_avatars, "user-avatar", e.user_id, e.image); }
void apply(MainContext& c, Ev::ServerAvatar&& e) {
  put_picture(c.state.server_avatars, "server-avatar", e.server_id, e.image);
}

}  // namespace tirna::gui
