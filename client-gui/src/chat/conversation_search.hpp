#pragma once
// The search panel under the chat header: the loaded messages of the open conversation that
// contain the typed text, whatever its case; a click on a result brings the message into view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/ui_state.hpp"

namespace tirna::gui {

inline constexpr std::size_t kSearchRows = 20;
inline constexpr std::size_t kSearchSnippetChars = 120;

struct SearchRow {
  std::int64_t message_id = 0;
  std::string author;   // "you" for the user's own, else the conversation's title
  std::string snippet;  // the searched text's first 120 characters, case unchanged
};

struct SearchResults {
  std::vector<SearchRow> rows;  // the first 20 matches
  std::size_t matches = 0;
};

// None for a query that is blank once trimmed. Messages deleted by moderators, pictures and
// stickers are never found; a file is found by its name, a forward by its own text.
std::optional<SearchResults> search_conversation(const UiState& state, const Uuid& conversation, std::string_view query,
                                                 std::string_view title);

// The panel's contents, `width` wide, drawn while `search_open` is set.
void render_conversation_search(UiState& state, const Uuid& conversation, std::string_view title, float width);

}  // namespace tirna::gui
