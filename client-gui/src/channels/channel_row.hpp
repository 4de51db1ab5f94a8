#pragma once
// One channel of a server's list: the selectable label, the slow-mode hover text, the mark of
// calls without encryption and, for those who manage channels, the slow-mode menu.

#include <cstdint>

#include "channels/channel_list.hpp"
#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

struct ChannelRow {
  ChannelLabel label;
  float width = 0;
  Uuid channel;
  Uuid server;
  std::uint32_t slow_mode = 0;
  bool calls_unencrypted = false;
  bool may_manage = false;
};

void render_channel_row(UiState& state, const ChannelRow& row, const CommandSender& send);

}  // namespace tirna::gui
