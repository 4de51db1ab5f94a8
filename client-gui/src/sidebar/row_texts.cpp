/*
 * Builds a row's texts from the maps in UiState, without changing them, and computes the badge's
 * scale. A draft takes precedence over the last message, whose line is put together from several
 * maps that may each lack an entry. The pulse is the one thing remembered between calls, in the
 * map the caller passes in.
 */
#include "sidebar/row_texts.hpp"

#include <cmath>
#include <numbers>

#include "text/preview.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {
namespace {

// Each failed find falls back to the bare body, so a sender whose name is not loaded yet still
// gets a preview. Own messages are settled first and need no sender entry.
std::string last_message_preview(const UiState& state, const Uuid& conversation) {
  const auto messages = state.messages.find(conversation);
  if (messages == state.messages.end() || messages->second.empty()) return {};
  const backend::DisplayEntry& last = messages->second.back();
  const auto deleted = state.deleted_messages.find(conversation);
  const bool is_deleted = deleted != state.deleted_messages.end() && deleted->second.contains(last.message_id);
  std::string body = is_deleted ? std::string(i18n::tr("gui-app-render-chat-51")) : message_preview(last.text);
  if (last.own) return std::string(i18n::tr("gui-app-conversation-preview-1")) + body;
  if (!state.group_conversations.contains(conversation)) return body;
  const auto senders = state.message_senders.find(conversation);
  if (senders == state.message_senders.end()) return body;
  const auto sender = senders->second.find(last.message_id);
  if (sender == senders->second.end()) return body;
  const auto name = state.user_display_names.find(sender->second);
  if (name == state.user_display_names.end()) return body;
  return name->second + ": " + body;
}

}  // namespace

std::string conversation_preview(const UiState& state, const Uuid& conversation) {
  if (state.selected_conversation != conversation) {
    const auto draft = state.drafts.find(conversation);
    if (draft != state.drafts.end() && !draft->second.empty())
      return i18n::format_message(i18n::current_language(), "gui-app-render-home-sidebar-6",
                                  {{"message_preview", message_preview(draft->second)}});
  }
  return last_message_preview(state, conversation);
}

std::string badge_text(std::uint64_t count) { return count > 99 ? "99+" : std::to_string(count); }

float badge_scale(UuidMap<BadgePulse>& pulses, const Uuid& conversation, std::uint64_t count, MonoTime now) {
  const auto [it, first_seen] = pulses.try_emplace(conversation);
  BadgePulse& pulse = it->second;
  // Only growth restarts the pulse; a falling count lets a running one finish.
  if (!first_seen && pulse.count < count) pulse.started = now;
  pulse.count = count;
  if (!pulse.started) return 1;
  const float p = std::chrono::duration<float>(now - *pulse.started) / std::chrono::duration<float>(kBadgePulse);
  if (p < 0 || p >= 1) return 1;
  // Halfway, at 175 ms, p is 0.5 and the scale peaks at 1.3; it is back to 1 at both ends, so the
  // badge does not jump.
  return 1 + 0.3f * std::sin(std::numbers::pi_v<float> * p);
}

}  // namespace tirna::gui
