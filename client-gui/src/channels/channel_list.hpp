#pragma once
// A server's channel list in the sidebar: a skeleton until the channels arrive, then the channels
// without a category, then one group per category, each in the order received.

#include <optional>
#include <string>
#include <vector>

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

struct ChannelGroup {
  std::optional<std::string> category;  // none: the group without a header
  std::vector<const backend::ChannelEntry*> channels;
};

// The groups of a server whose channels are known: the header-less group first (channels with
// no category or an unknown one), then every category in order, empty ones included.
std::vector<ChannelGroup> channel_groups(const UiState& state, const Uuid& server,
                                         const std::vector<backend::ChannelEntry>& channels);

struct ChannelLabel {
  std::string text;
  bool strong = false;  // unread messages in a channel that is not muted
};

// "#" or "🔒", the name ("channel" when empty), then the call, mute and slow-mode marks and the
// unread count.
ChannelLabel channel_label(const UiState& state, const backend::ChannelEntry& channel);

void render_channel_list(UiState& state, const Uuid& server, float width, const CommandSender& send);

}  // namespace tirna::gui
