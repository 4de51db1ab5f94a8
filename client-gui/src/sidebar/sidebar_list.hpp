#pragma once
// Which conversations the home sidebar lists and in what order: channels left out, the search
// matched against the shown and the login name, newest last message first.

#include <string>
#include <string_view>
#include <vector>

#include "state/ui_state.hpp"

namespace tirna::gui {

struct SidebarRow {
  Uuid id;
  std::string name;
  bool saved_messages = false;  // the conversation with the user's own account
};

// The search text trimmed and lower-cased, as rows are matched against it.
std::string lowered_query(std::string_view search);

// The conversation's shown name: its peer's display name, else the peer's login name.
const std::string& row_name(const UiState& state, const core::StoredConversation& conversation);

// The conversation with the user's own account (saved messages), known by its peer, never by a name.
bool is_saved_messages(const UiState& state, const Uuid& conversation);

// The listed rows: a stable sort on the time of the last loaded message, newest first, rows with
// no known time after all others in the list's own order.
std::vector<SidebarRow> sidebar_rows(const UiState& state, std::string_view lowered_query);

}  // namespace tirna::gui
