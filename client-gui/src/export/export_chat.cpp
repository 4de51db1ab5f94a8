/*
 * Turns a conversation's entries into text, asks for a path and hands both to a ChatExport kept in
 * the state, which writes off the window thread. From then on poll_chat_export has to be called
 * each frame: it asks for another redraw while the write runs, and puts the outcome on the status
 * line once it is done.
 */
#include "export/export_chat.hpp"

#include "chat/chat_header.hpp"
#include "export/chat_export.hpp"
#include "frame/save_file.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/frame.hpp"

namespace tirna::gui {

namespace {

void show_failure(UiState& state, const std::string& error) {
  set_status(state, i18n::format_message(i18n::current_language(), "gui-app-render-chat-20", {{"e", error}}), true);
}

}  // namespace

std::string conversation_export_text(const UiState& state, const Uuid& conversation) {
  const auto entries = state.messages.find(conversation);
  if (entries == state.messages.end()) return {};
  static const std::unordered_set<std::int64_t> kNone;
  const auto deleted = state.deleted_messages.find(conversation);
  const auto senders = state.message_senders.find(conversation);
  const std::string fallback = chat_title(state, conversation).title;
  // Falls back to the conversation's title when the sender is unknown or has no display name. The
  // lambda holds references to locals, so it must not outlive this call.
  const AuthorOf author = [&](std::int64_t message_id) {
    if (senders == state.message_senders.end()) return fallback;
    const auto sender = senders->second.find(message_id);
    if (sender == senders->second.end()) return fallback;
    const auto name = state.user_display_names.find(sender->second);
    return name == state.user_display_names.end() ? fallback : name->second;
  };
  return chat_export_text(entries->second, deleted == state.deleted_messages.end() ? kNone : deleted->second, author);
}

void export_chat_to_file(const App& app, UiState& state, const Uuid& conversation) {
  const ChatTitle title = chat_title(state, conversation);
  // The text is made before the dialog waits, so it holds the messages as they were when the
  // export was asked for.
  std::string text = conversation_export_text(state, conversation);
  const auto chosen =
      ask_save_path(app, {suggested_export_name(title.channel ? title.channel->header_title : title.title), {}});
  // Two layers: an error means the dialog failed, an empty value that the user cancelled.
  if (!chosen) return show_failure(state, chosen.error().text());
  if (!*chosen) return;
  state.chat_export.emplace(**chosen, std::move(text));
  platform::ui::request_redraw_after(std::chrono::milliseconds(50));  // to look at the outcome soon
}

void poll_chat_export(UiState& state) {
  if (!state.chat_export) return;
  const auto outcome = state.chat_export->poll();
  if (!outcome) {
    platform::ui::request_redraw_after(std::chrono::milliseconds(50));
    return;
  }
  // The outcome can be taken only once, so the finished export is dropped here and later frames
  // return at the top.
  state.chat_export.reset();
  if (*outcome)
    show_failure(state, **outcome);
  else
    set_status(state, std::string(i18n::tr("gui-app-render-chat-19")), false);
}

}  // namespace tirna::gui
