#include "events/typing_marks.hpp"

#include <algorithm>
#include <utility>

namespace tirna::gui {

void note_arrived_messages(UiState& state, const Uuid& conversation, const std::vector<backend::DisplayEntry>& entries) {
  auto& arrived = state.arrived_messages[conversation];
  arrived.clear();
  for (const auto& entry : entries)
    if (!entry.own) arrived.insert(entry.message_id);
}

void end_typing_by_message(UiState& state, const Uuid& conversation, std::int64_t message, const Uuid& sender,
                           MonoTime now) {
  const auto arrived = state.arrived_messages.find(conversation);
  if (arrived == state.arrived_messages.end() || !arrived->second.contains(message)) return;
  state.typing_ended[conversation][sender] = now;
  if (const auto typing = state.typing.find(conversation); typing != state.typing.end())
    std::erase(typing->second, sender);
}

bool take_typing_list(UiState& state, const Uuid& conversation, std::vector<Uuid> listed, MonoTime now) {
  if (const auto ended = state.typing_ended.find(conversation); ended != state.typing_ended.end()) {
    // A mark ended by a message is over once the node no longer lists it or its notice has lapsed;
    // until then the list holds the notice that led to the message.
    std::erase_if(ended->second, [&](const auto& entry) {
      return now - entry.second >= kTypingNoticeLasts ||
             std::find(listed.begin(), listed.end(), entry.first) == listed.end();
    });
    std::erase_if(listed, [&](const Uuid& user) { return ended->second.contains(user); });
  }
  auto& shown = state.typing[conversation];
  if (shown == listed) return false;
  shown = std::move(listed);
  return true;
}

}  // namespace tirna::gui
