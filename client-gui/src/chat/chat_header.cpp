/*
 * Works out what the header of a conversation says, then draws it. chat_title only reads UiState
 * and gathers name, channel, typing users and subtitle into a ChatTitle. render_chat_header takes
 * that result and adds the avatar, which it looks up itself by peer, server or conversation. A
 * conversation counts as one-to-one when the title says neither group nor channel, so both
 * functions rest on the same lookups.
 */
#include "chat/chat_header.hpp"

#include <algorithm>

#include "dates/chat_style.hpp"
#include "sidebar/saved_messages_avatar.hpp"
#include "sidebar/sidebar_list.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/labels.hpp"
#include "widgets/typing_dots.hpp"
#include "widgets/voice_mark.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;

std::string message(std::string_view id, const std::vector<i18n::MessageArg>& args) {
  return i18n::format_message(i18n::current_language(), id, args);
}

// Goes from conversation to server id, then to the channel, then to the server's summary. A miss
// at any step gives nothing, and the conversation is then titled like one that is no channel.
std::optional<ChannelTitle> channel_of(const UiState& state, const Uuid& conversation) {
  const auto server_id = state.channel_servers.find(conversation);
  if (server_id == state.channel_servers.end()) return std::nullopt;
  const auto channels = state.channels.find(server_id->second);
  if (channels == state.channels.end()) return std::nullopt;
  const auto channel = std::find_if(channels->second.begin(), channels->second.end(),
                                    [&](const backend::ChannelEntry& c) { return c.id == conversation; });
  if (channel == channels->second.end()) return std::nullopt;
  const auto server = std::find_if(state.servers.begin(), state.servers.end(),
                                   [&](const core::ServerSummary& s) { return s.id == server_id->second; });
  if (server == state.servers.end()) return std::nullopt;
  return ChannelTitle{(channel->is_private ? "🔒 " : "# ") + channel->name, channel->name, server->name, server->id};
}

// Counts the pieces between commas that are not blank: "Ann, Bob,, " has four pieces, of which two
// count. An empty title gives 0.
std::size_t title_pieces(std::string_view title) {
  std::size_t count = 0;
  // The bound includes the size itself so that the piece after a last comma is looked at too;
  // substr accepts that position and gives an empty view. With no comma left, start becomes size +
  // 1 and the loop ends.
  for (std::size_t start = 0; start <= title.size();) {
    const std::size_t comma = std::min(title.find(',', start), title.size());
    if (!common::trim_white_space(title.substr(start, comma - start)).empty()) ++count;
    start = comma + 1;
  }
  return count;
}

}  // namespace

ChatTitle chat_title(const UiState& state, const Uuid& conversation) {
  ChatTitle t;
  const auto listed = std::find_if(state.conversations.begin(), state.conversations.end(),
                                   [&](const core::StoredConversation& c) { return c.id == conversation; });
  if (listed == state.conversations.end()) {
    t.title = "?";
  } else {
    const auto name = state.display_names.find(listed->peer_username);
    // The peer's username stands in until a display name is known.
    t.title = name == state.display_names.end() ? listed->peer_username : name->second;
  }
  t.channel = channel_of(state, conversation);
  t.group = state.group_conversations.contains(conversation);
  if (const auto typing = state.typing.find(conversation); typing != state.typing.end())
    for (const Uuid& user : typing->second) {
      const auto name = state.user_display_names.find(user);
      // A typing user without a known name is shown under the conversation's title, which in a
      // one-to-one chat is the peer's name.
      t.typing.push_back(name == state.user_display_names.end() ? t.title : name->second);
    }
  const auto online_list = state.online.find(conversation);
  const std::size_t online = online_list == state.online.end() ? 0 : online_list->second.size();
  // The first case that fits wins: typing hides the online count, and a channel that is also in
  // the group set reads as a channel.
  if (!t.typing.empty()) {
    std::string who;
    if (t.group)
      for (const auto& name : t.typing) who += (who.empty() ? "" : ", ") + name;
    // Outside a group who stays empty, as the title already says who it is; trimming removes a
    // blank the empty name may leave at either end.
    t.subtitle = std::string(common::trim_white_space(message("gui-app-render-chat-9", {{"who", who}})));
  } else if (t.channel) {
    t.subtitle = online == 0 ? t.channel->server_name
                             : message("gui-app-render-chat-10",
                                       {{"server", t.channel->server_name}, {"online", std::to_string(online)}});
  } else if (t.group) {
    // The count comes from the names in the title, not from a member list: "Ann, Bob, Cy" gives 3.
    const std::string base = message("gui-members-count", {{"count", double(title_pieces(t.title))}});
    t.subtitle = online == 0 ? base : message("gui-app-render-chat-13", {{"base", base}, {"online", std::to_string(online)}});
  } else if (online > 0 && !is_saved_messages(state, conversation)) {
    // Only the user is ever in their Saved Messages.
    t.subtitle = i18n::tr("gui-app-render-chat-14");
  }
  return t;
}

void render_chat_header(UiState& state, const Uuid& conversation, const ChatTitle& title) {
  ui::horizontal([&] {
    const ui::Response avatar = ui::hit_area("chat-header-avatar", {38, 38});
    const ui::Painter painter = ui::Painter::window();
    const auto peer = state.conversation_peers.find(conversation);
    const bool one_to_one = !title.group && !title.channel;
    const ui::Texture* picture = nullptr;
    // A group or channel never takes a peer's picture, even if a peer is recorded for it. A peer
    // may also be recorded without an id, hence the second check before it is followed.
    if (one_to_one && peer != state.conversation_peers.end() && peer->second)
      if (const auto found = state.user_avatars.find(*peer->second); found != state.user_avatars.end())
        picture = &found->second;
    const bool saved = one_to_one && is_saved_messages(state, conversation);
    if (picture) {
      painter.image(picture->id(), avatar.rect, 19);
    } else if (saved) {
      paint_saved_messages_avatar(painter, avatar.rect, ui::style().hyperlink);
    } else {
      const auto server = state.channel_servers.find(conversation);
      // Channels take the colour of their server, so two channels of one server look alike; other
      // conversations are coloured by their own id.
      const Uuid key = server == state.channel_servers.end() ? conversation : server->second;
      const AvatarColours& colours = AVATAR_COLOURS[avatar_colour_index(key)];
      painter.circle_filled(avatar.rect.center(), 19, colours.fill);
      const std::string initials = chat_initials(title.channel ? title.channel->name : title.title);
      const ui::Vec2 size = painter.text_size(initials, 15);
      // Text is placed by its top left corner, so half its size is taken off the centre: initials
      // 20 wide and 16 high start 10 to the left and 8 above.
      painter.text(avatar.rect.center() - size * 0.5f, initials, colours.text, 15);
    }
    // Keeps the width from going below zero in a narrow window: with 30 available, 30 - 48 would
    // be -18 and becomes 0.
    ui::vertical(std::max(0.0f, ui::available_size().x - 48), [&] {
      ui::horizontal([&] {
        ui::TextLook look;
        look.style = ui::TextStyle::Heading;
        look.tone = ui::Tone::Strong;
        look.wrap = false;
        ui::label(title.channel ? title.channel->header_title : title.title, look);
        if (state.voice_unencrypted.contains(conversation)) voice_open_mark(16);
      });
      if (!title.subtitle.empty()) {
        ui::TextLook sub;
        sub.style = ui::TextStyle::Small;
        sub.color = title.typing.empty() ? ui::style().weak_text : ui::style().hyperlink;
        ui::horizontal([&] {
          // The colour can be read without a check because it was set just above in either case;
          // the dots thus match the text beside them.
          if (!title.typing.empty()) paint_typing_dots(*sub.color);
          ui::label(title.subtitle, sub);
        });
      }
    });
  });
}

}  // namespace tirna::gui
