#pragma once
// The picker above the composer: the custom emoji of the conversation's server, 42 quick emoji and
// the server's stickers. Emoji go into the draft; a sticker is sent at once as a message.

#include <array>
#include <string_view>

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// Each the exact text a click appends; two carry the variation selector U+FE0F.
inline constexpr std::array<std::string_view, 42> kQuickEmoji{
    "😀", "😂", "😅", "😉", "😊", "😍", "😘", "😜", "🤔", "🙂", "🙃", "😎", "😢", "😭",
    "😡", "😱", "😴", "🥳", "😇", "🤗", "🤝", "🙏", "👍", "👎", "👏", "🙌", "💪", "✌️",
    "🤞", "👋", "❤️", "🔥", "💯", "🎉", "✅", "❌", "⭐", "☕", "🍕", "🚀", "💤", "😏"};

// Drawn while `picker_open` is set. Each custom emoji and sticker image is asked for once, the
// first time the picker shows it.
void render_chat_picker_panel(UiState& state, const Uuid& conversation, const CommandSender& send);

}  // namespace tirna::gui
