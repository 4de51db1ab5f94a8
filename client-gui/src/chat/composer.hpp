#pragma once
// The bottom bar of the chat view: the reply preview and the composer row with its typing
// notices and sending.

#include <string_view>

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

inline constexpr std::chrono::milliseconds kTypingInterval{2000};

// Sends the composer's text as typed unless it is blank; `reply_to` is taken on every send and
// used only when it names this conversation. False when nothing was sent.
bool send_composer_text(UiState& state, const Uuid& conversation, const CommandSender& send);

// A typing notice when none went out in the last 2 s.
void note_typing(UiState& state, const Uuid& conversation, MonoTime now, const CommandSender& send);

// Who the reply preview names ("yourself" for an own message, else its sender, else the title;
// empty when the message is not loaded) and the replied text's one line.
struct ReplyPreview {
  std::string who;
  std::string text;
};
ReplyPreview reply_preview(const UiState& state, const Uuid& conversation, std::int64_t message_id, std::string_view title);

// The bottom panels of the chat view: the composer (or the recording) row, and over it the files
// on their way, the reply preview and the emoji picker.
void render_chat_bottom_bar(UiState& state, const Uuid& conversation, std::string_view title, const CommandSender& send);

}  // namespace tirna::gui
