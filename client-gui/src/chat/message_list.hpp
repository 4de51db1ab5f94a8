#pragma once
// The open conversation's messages: the newest window of them with notices, date chips, groups
// of one sender and the "Show earlier" button, in a view that keeps to the end as messages come.

#include <string_view>

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// The quote a reply shows: the replied message's author ("You" for the user's own, else its
// sender's name, else the conversation's title) and preview; empty author and "message" when the
// replied message is not loaded.
struct QuoteText {
  std::string author;
  std::string preview;
};
QuoteText reply_quote_text(const UiState& state, const Uuid& conversation, std::int64_t replied, std::string_view title);
// Who wrote `entry` as the chat names them: "You" for the user's own, else the sender's display
// name, else the conversation's title.
std::string message_author(const UiState& state, const Uuid& conversation, const backend::DisplayEntry& entry,
                           std::string_view title);

// The link-preview card a message shows: one its own sender announced for the first link of its
// text, an http or https address; none otherwise.
const link_preview::Preview* shown_link_preview(const UiState& state, const Uuid& conversation,
                                               const backend::DisplayEntry& entry);

void render_message_list(UiState& state, const Uuid& conversation, std::string_view title, const CommandSender& send);

}  // namespace tirna::gui
