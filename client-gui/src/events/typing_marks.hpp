#pragma once
// A message ends its sender's typing mark. The node goes on listing a typing notice for a few
// seconds after the message it led to; those later lists do not bring the mark back.

#include <chrono>
#include <cstdint>
#include <vector>

#include "state/ui_state.hpp"

namespace tirna::gui {

// How long the node lists a typing notice after the sender's last keystroke.
inline constexpr std::chrono::seconds kTypingNoticeLasts{5};

// The messages that just arrived in `conversation`: their senders, once known, stop typing.
void note_arrived_messages(UiState& state, const Uuid& conversation, const std::vector<backend::DisplayEntry>& entries);

// The sender of `message` became known: when it just arrived, the sender's mark ends.
void end_typing_by_message(UiState& state, const Uuid& conversation, std::int64_t message, const Uuid& sender,
                           MonoTime now);

// The node's list of who is typing, without those whose message came since their last notice;
// whether the shown list changed.
bool take_typing_list(UiState& state, const Uuid& conversation, std::vector<Uuid> listed, MonoTime now);

}  // namespace tirna::gui
