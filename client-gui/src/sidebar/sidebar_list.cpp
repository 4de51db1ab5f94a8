/*
 * Filters the loaded conversations, gives each a sort key and returns plain rows in display order.
 * Nothing is cached: the rows are rebuilt from UiState on each call and hold their own copy of the
 * name. The caller lowers the query once and passes it in, since matching lowers only the names.
 */
#include "sidebar/sidebar_list.hpp"

#include <algorithm>

#include "tirna/common/unicode_text.hpp"

namespace tirna::gui {
namespace {

using Time = std::chrono::system_clock::time_point;

// Only the last loaded entry counts; if its time is unknown the conversation has no key, even when
// earlier messages have one.
std::optional<Time> last_message_time(const UiState& state, const Uuid& conversation) {
  const auto messages = state.messages.find(conversation);
  if (messages == state.messages.end() || messages->second.empty()) return std::nullopt;
  const auto times = state.message_times.find(conversation);
  if (times == state.message_times.end()) return std::nullopt;
  const auto time = times->second.find(messages->second.back().message_id);
  if (time == times->second.end()) return std::nullopt;
  return time->second;
}

// The query must already be lower-cased: "Ann" would match nothing, while "ann" finds "Joanna".
bool matches(std::string_view query, std::string_view name, std::string_view login) {
  if (query.empty()) return true;
  return common::unicode_lower(name).find(query) != std::string::npos ||
         common::unicode_lower(login).find(query) != std::string::npos;
}

}  // namespace

std::string lowered_query(std::string_view search) { return common::unicode_lower(common::trim_white_space(search)); }

// The reference points into the state, at the map's value or the conversation's own field, so it
// must not outlive a change to either.
const std::string& row_name(const UiState& state, const core::StoredConversation& conversation) {
  const auto name = state.display_names.find(conversation.peer_username);
  return name == state.display_names.end() ? conversation.peer_username : name->second;
}

bool is_saved_messages(const UiState& state, const Uuid& conversation) {
  return std::any_of(state.conversations.begin(), state.conversations.end(), [&](const core::StoredConversation& c) {
    return c.id == conversation && c.peer_username == state.username;
  });
}

std::vector<SidebarRow> sidebar_rows(const UiState& state, std::string_view query) {
  struct Keyed {
    SidebarRow row;
    std::optional<Time> key;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(state.conversations.size());
  for (const auto& conversation : state.conversations) {
    if (state.channel_servers.contains(conversation.id)) continue;
    const std::string& name = row_name(state, conversation);
    if (!matches(query, name, conversation.peer_username)) continue;
    // The saved-messages flag compares login names, so a peer who merely shows the same display
    // name is not marked.
    keyed.push_back({{conversation.id, name, conversation.peer_username == state.username},
                     last_message_time(state, conversation.id)});
  }
  // Keyed rows first, newest first; an absent key compares below every time.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
  std::vector<SidebarRow> rows;
  rows.reserve(keyed.size());
  for (auto& k : keyed) rows.push_back(std::move(k.row));
  return rows;
}

}  // namespace tirna::gui
