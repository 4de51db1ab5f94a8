#pragma once
// The chat header: what the open conversation is called, whether it is a server channel, who
// types in it and the line under the title; and the header row itself.

#include <optional>
#include <string>
#include <vector>

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

struct ChannelTitle {
  std::string header_title;  // "# name" or "🔒 name"
  std::string name;
  std::string server_name;
  Uuid server_id;
};

struct ChatTitle {
  std::string title;  // the conversation's shown name, "?" when it is not listed
  std::optional<ChannelTitle> channel;
  bool group = false;
  std::vector<std::string> typing;
  std::string subtitle;
};

// Channels count only when the channel and its server are both listed.
ChatTitle chat_title(const UiState& state, const Uuid& conversation);

void render_chat_header(UiState& state, const Uuid& conversation, const ChatTitle& title);

}  // namespace tirna::gui
