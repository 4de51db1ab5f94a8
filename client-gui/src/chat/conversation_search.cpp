/*
 * Finds typed text in the loaded messages of one conversation and lists the hits.
 * search_conversation only reads the state: it reduces each message to its searchable text,
 * compares in lower case and returns rows plus a total. render_conversation_search edits the
 * query, runs the search afresh on each draw and turns a click on a row into scroll_to_message.
 */
#include "chat/conversation_search.hpp"

#include "tirna/common/unicode_text.hpp"
#include "tirna/core/wire/file_ref.hpp"
#include "tirna/core/wire/forwarded.hpp"
#include "tirna/core/wire/sticker.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;

// What a message is searched by: none for what has no text to find.
std::optional<std::string> searched_text(std::string_view text) {
  // Owns the unwrapped text that `text` then points into, so it has to live outside the if.
  // Unwrapping comes first so that a forwarded sticker or picture is left out like a direct one,
  // and a forwarded file is found by its name.
  std::string inner;
  if (auto forwarded = core::parse_forwarded(text)) {
    inner = std::move(forwarded->inner);
    text = inner;
  }
  if (core::parse_sticker(text)) return std::nullopt;
  if (const auto file = core::parse_file_ref(text)) {
    if (file->is_image()) return std::nullopt;
    return file->name;
  }
  return std::string(text);
}

// Counts code points, not bytes, so the cut does not split a character: two characters of "né!"
// are "né", three bytes.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < count && end < text.size(); ++n) common::next_code_point(text, end);
  return std::string(text.substr(0, end));
}

}  // namespace

std::optional<SearchResults> search_conversation(const UiState& state, const Uuid& conversation, std::string_view query,
                                                 std::string_view title) {
  const std::string needle = common::unicode_lower(common::trim_white_space(query));
  // None and an empty result differ: none draws nothing below the field, while zero matches draws
  // a line saying so.
  if (needle.empty()) return std::nullopt;
  SearchResults results;
  const auto entries = state.messages.find(conversation);
  if (entries == state.messages.end()) return results;
  const auto deleted = state.deleted_messages.find(conversation);
  for (const backend::DisplayEntry& entry : entries->second) {
    if (deleted != state.deleted_messages.end() && deleted->second.contains(entry.message_id)) continue;
    const auto text = searched_text(entry.text);
    if (!text || common::unicode_lower(*text).find(needle) == std::string::npos) continue;
    // Goes on counting after the rows are full, because the total is needed: 23 matches give 20
    // rows and `matches` 23.
    if (++results.matches > kSearchRows) continue;
    // The snippet is the start of the text in its own case, so a match further in may not be
    // visible in it.
    results.rows.push_back({entry.message_id,
                            entry.own ? std::string(i18n::tr("gui-app-render-chat-27")) : std::string(title),
                            first_chars(*text, kSearchSnippetChars)});
  }
  return results;
}

void render_conversation_search(UiState& state, const Uuid& conversation, std::string_view title, float width) {
  ui::horizontal([&] {
    ui::label(i18n::tr("gui-app-render-chat-26"));
    ui::TextFieldOptions field;
    field.width = std::max(40.0f, width - 100);
    ui::set_next_accessible_label(i18n::tr("gui-app-render-chat-26"));
    ui::text_field("chat-search", state.search_query, field);
    if (ui::button("×").clicked) {
      // The search below runs after this, so the emptied query already hides the results in this
      // frame.
      state.search_open = false;
      state.search_query.clear();
    }
  });
  const auto results = search_conversation(state, conversation, state.search_query, title);
  if (!results) return;
  for (const SearchRow& row : results->rows) {
    // Two messages can give the same button text; the message id keeps their buttons apart.
    ui::with_id(std::to_string(row.message_id), [&] {
      ui::ButtonLook look;
      look.frame = false;
      look.text.style = ui::TextStyle::Body;
      const ui::Response r = ui::button(row.author + ": " + row.snippet, look);
      if (r.clicked) state.scroll_to_message = {conversation, row.message_id};
    });
  }
  ui::TextLook weak;
  weak.tone = ui::Tone::Weak;
  if (results->matches == 0) {
    weak.face = ui::Face::Oblique;
    ui::label(i18n::tr("gui-app-render-chat-28"), weak);
  } else if (results->matches > kSearchRows) {
    ui::label(i18n::format_message(i18n::current_language(), "gui-app-render-chat-29",
                                   {{"shown", std::to_string(results->matches - kSearchRows)}}),
              weak);
  }
}

}  // namespace tirna::gui
