/*
 * Draws the bottom of the chat as two stacked panels and turns what is typed there into backend
 * commands. The lower panel holds the composer row, or the recording row while this conversation
 * is being recorded; the upper one holds uploads, the reply preview and the emoji picker. The
 * draft, the pending reply and the focus request live in UiState and are not kept per
 * conversation, so the reply carries its conversation's id and is checked against it before use. A
 * send empties the draft, takes the reply and asks for the focus, which the text field picks up
 * when it is next drawn.
 */
#include "chat/composer.hpp"

#include <algorithm>
#include <utility>

#include "chat/emoji_picker.hpp"
#include "chat/recording_row.hpp"
#include "chat/voice_note.hpp"
#include "text/preview.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/icon_button.hpp"
#include "widgets/one_line_label.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

// Works on a preview already copied out of the state, so the × can reset reply_to while the row is
// still being drawn. Cancelling drops only the reply; the draft stays. An empty `who`, meaning the
// message is not loaded, picks the heading without a name.
void render_reply_preview(UiState& state, const ReplyPreview& preview) {
  const ui::Color accent = ui::style().hyperlink;
  ui::FrameLook look;
  look.margins = {12, 4, 2, 2};
  look.item_gap = 0;  // the title right above the quoted line
  const ui::Response frame = ui::frame("reply-preview", look, [&] {
    ui::horizontal([&] {
      ui::TextLook arrow;
      arrow.size = 18;
      arrow.color = accent;
      ui::label("↩", arrow);
      ui::vertical(std::max(0.0f, ui::available_size().x - 70), [&] {
        ui::TextLook heading;
        heading.style = ui::TextStyle::Small;
        heading.tone = ui::Tone::Strong;
        heading.color = accent;
        ui::label(preview.who.empty() ? std::string(i18n::tr("gui-app-render-chat-36"))
                                      : i18n::format_message(i18n::current_language(), "gui-app-render-chat-37",
                                                             {{"who", preview.who}}),
                  heading);
        one_line_label(preview.text);
      });
      const ui::Response cancel = ui::button("×");
      ui::hover_text(cancel, i18n::tr("gui-app-render-chat-38"));
      if (cancel.clicked) state.reply_to.reset();
    });
  });
  const ui::Rect r = frame.rect;
  ui::Painter::window().rect_filled({{r.min.x + 4, r.min.y + 3}, {r.min.x + 6.5f, r.max.y - 3}}, accent,
                                    ui::Corners::all(1));
  ui::space(4);
}

// A file on its way: its progress, its name, and the way to stop it.
void render_sending_file_row(const backend::OutgoingSend& sending, const CommandSender& send) {
  // A total of 0 shows an empty bar instead of dividing by zero. 512 of 2048 bytes gives 0.25.
  const float fraction = sending.total == 0 ? 0.0f : float(double(sending.sent) / double(sending.total));
  const std::string text =
      i18n::format_message(i18n::current_language(), "gui-app-render-chat-32", {{"name", sending.name}});
  constexpr float kBarWidth = 140, kCancelRoom = 80;
  // The name gets what the bar, the cancel button and two gaps leave: with a row of 600 and gaps
  // of 8 that is 600 - 140 - 80 - 16 = 364. In a narrow window this goes below zero, so it is
  // clamped where it is used.
  const float name_width = ui::available_size().x - kBarWidth - kCancelRoom - 2 * ui::style().item_spacing.x;
  // Several uploads show the same button text, so the send's id keeps their rows apart.
  ui::id_scope(sending.send_id.to_string(), [&] {
    ui::horizontal([&] {
      ui::progress_bar(fraction, kBarWidth);
      ui::vertical(std::max(0.0f, name_width), [&] { one_line_label(text); });
      if (ui::button(i18n::tr("gui-app-render-chat-33")).clicked) send(BackendCommand::CancelFileSend{sending.send_id});
    });
  });
}

void render_composer_row(UiState& state, const Uuid& conversation, const CommandSender& send) {
  // The field takes what the 📎, 📄 and 😀 (32 each), the 🎤 (34), Send (80) and the six gaps leave
  // of the row.
  const float row = ui::available_size().x;
  const float buttons = 3 * 32 + 34 + 80 + 6 * ui::style().item_spacing.x;
  ui::horizontal([&] {
    // The button stands first in the condition so that it is drawn even when no chooser is set. A
    // chooser that returns no path sends nothing.
    if (icon_button("📎", i18n::tr("gui-app-render-chat-42")).clicked && state.choose_picture)
      if (auto path = state.choose_picture()) send(BackendCommand::SendPhoto{conversation, std::move(*path)});
    if (icon_button("📄", i18n::tr("gui-app-render-chat-44")).clicked && state.choose_file)
      if (auto path = state.choose_file()) send(BackendCommand::SendFile{conversation, std::move(*path)});
    if (icon_button("😀", i18n::tr("gui-app-render-chat-45"), state.picker_open).clicked)
      state.picker_open = !state.picker_open;
    ui::TextFieldOptions field;
    field.hint = i18n::tr("gui-app-render-chat-46");
    // With gaps of 8 the buttons take 96 + 34 + 80 + 48 = 258, so a row of 700 leaves the field
    // 442. The floor of 40 keeps it usable in a very narrow row.
    field.width = std::max(40.0f, row - buttons);
    field.height = 30;
    // The request is used up here, so the field takes the focus once per send. Left set, it would
    // pull the focus back every frame.
    field.take_focus = std::exchange(state.composer_focus_asked, false);
    ui::set_next_accessible_label(field.hint);
    const ui::Response typed = ui::text_field("composer", state.composer_text, field);
    if (typed.changed) note_typing(state, conversation, ui::clock().now(), send);
    ui::ButtonLook record;
    record.min_size = {34, 30};
    const std::string_view record_text = i18n::tr("gui-app-render-chat-47");
    ui::set_next_accessible_label(record_text);
    const ui::Response microphone = ui::button("🎤", record);
    ui::hover_text(microphone, record_text);
    if (microphone.clicked) press_record_button(state, conversation, ui::clock().now());
    ui::ButtonLook look;
    look.min_size = {80, 30};
    const bool clicked = ui::button(i18n::tr("gui-app-render-chat-41"), look).clicked;
    // Enter ends editing of the one-line field: that is the send key.
    if (clicked || (typed.lost_focus && ui::key_pressed(ui::Key::Enter))) send_composer_text(state, conversation, send);
  });
}

}  // namespace

// Blank text returns before anything is touched, so the draft and the reply survive. Trimming
// serves only that test: " hi " goes out with its spaces. A reply begun in another conversation is
// dropped by a send here, and the message goes out without one.
bool send_composer_text(UiState& state, const Uuid& conversation, const CommandSender& send) {
  if (common::trim_white_space(state.composer_text).empty()) return false;
  std::string text = std::exchange(state.composer_text, {});
  const auto reply = std::exchange(state.reply_to, std::nullopt);
  std::optional<std::int64_t> reply_to;
  if (reply && reply->first == conversation) reply_to = reply->second;
  send(BackendCommand::SendMessage{conversation, std::move(text), reply_to, state.link_preview});
  state.composer_focus_asked = true;
  return true;
}

// The first notice goes at once, as no time is stored yet. Changes at 0.0, 0.7, 1.9 and 2.1 s send
// at 0.0 and 2.1. The time is shared by all conversations, so a switch within 2 s does not bring a
// new notice sooner.
void note_typing(UiState& state, const Uuid& conversation, MonoTime now, const CommandSender& send) {
  if (state.last_typing_sent && now - *state.last_typing_sent < kTypingInterval) return;
  state.last_typing_sent = now;
  send(BackendCommand::SendTyping{conversation});
}

// The title is the starting value for the name. It is replaced for an own message, or when both
// the message's sender and that sender's display name are known; if either lookup misses, the
// title stays.
ReplyPreview reply_preview(const UiState& state, const Uuid& conversation, std::int64_t message_id, std::string_view title) {
  const auto entries = state.messages.find(conversation);
  if (entries == state.messages.end()) return {"", std::string(i18n::tr("gui-app-render-chat-35"))};
  const auto entry = std::find_if(entries->second.begin(), entries->second.end(),
                                  [&](const backend::DisplayEntry& e) { return e.message_id == message_id; });
  if (entry == entries->second.end()) return {"", std::string(i18n::tr("gui-app-render-chat-35"))};
  ReplyPreview preview{std::string(title), message_preview(entry->text)};
  if (entry->own) {
    preview.who = i18n::tr("gui-app-render-chat-34");
  } else if (const auto senders = state.message_senders.find(conversation); senders != state.message_senders.end()) {
    if (const auto sender = senders->second.find(message_id); sender != senders->second.end())
      if (const auto name = state.user_display_names.find(sender->second); name != state.user_display_names.end())
        preview.who = name->second;
  }
  return preview;
}

namespace {

// Must name the same conditions as render_rows_above_composer. A row added only there would be
// skipped whenever it is the only one, because the bottom bar draws the rows only when this
// returns true.
bool has_rows_above_composer(const UiState& state, const Uuid& conversation) {
  return (state.files && !state.files->outgoing_sends(conversation).empty()) ||
         (state.reply_to && state.reply_to->first == conversation) || state.picker_open;
}

// Files on their way, the reply being written and the emoji picker.
void render_rows_above_composer(UiState& state, const Uuid& conversation, std::string_view title,
                                const CommandSender& send) {
  ui::space(4);
  if (state.files)
    for (const backend::OutgoingSend& sending : state.files->outgoing_sends(conversation))
      render_sending_file_row(sending, send);
  // A reply to a message in another conversation stays in the state but is not shown here.
  if (state.reply_to && state.reply_to->first == conversation)
    render_reply_preview(state, reply_preview(state, conversation, state.reply_to->second, title));
  if (state.picker_open) render_chat_picker_panel(state, conversation, send);
}

}  // namespace

void render_chat_bottom_bar(UiState& state, const Uuid& conversation, std::string_view title, const CommandSender& send) {
  // The composer's row is a panel of its own at the very bottom. A panel is as tall as its
  // contents were in the last frame, so in the frame a row above comes or goes (an upload ending
  // on its own) a shared panel would draw the composer a row off, and a click there would miss.
  ui::PanelOptions input;
  input.default_size = 20;
  ui::bottom_panel("chat_input", input, [&] {
    ui::space(4);
    // A recording that belongs to another conversation leaves the normal composer here.
    if (state.recording && state.recording->conversation == conversation)
      render_recording_row(state, send);
    else
      render_composer_row(state, conversation, send);
    ui::space(4);
  });
  // Drawn even when empty, one pixel high: a panel that appears takes the keyboard from the composer.
  const bool rows = has_rows_above_composer(state, conversation);
  // `rows` is read after the composer row has run, so a picker toggled or a reply taken by a send
  // there already counts in this frame.
  ui::PanelOptions above;
  above.default_size = 0;
  // The margins are optional, so they are set as a whole before single sides are changed. Without
  // rows the top margin and the separator go too, leaving no visible gap; the bottom stays 0 so
  // that the rows sit right on the composer.
  above.margins = ui::Margins::all(ui::style().window_margin);
  above.margins->top = rows ? ui::style().window_margin : 0;
  above.margins->bottom = 0;
  above.separator_line = rows;
  ui::bottom_panel("chat_input_rows", above, [&] {
    if (rows) render_rows_above_composer(state, conversation, title, send);
  });
}

}  // namespace tirna::gui
