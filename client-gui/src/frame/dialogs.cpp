/*
 * Draws the picture viewer and the forward, report and voice confirmation dialogs. Each is open
 * while its optional in the UI state holds a value: the render function returns at once when it is
 * empty, and closing means resetting it. Clicks are mostly noted in local flags while the modal is
 * drawn and acted on after it returns. The viewer, forward and report dialogs look up their
 * picture or message again on each frame, and close when it is gone.
 */
#include "frame/dialogs.hpp"

#include <algorithm>
#include <cmath>

#include "frame/picture_save.hpp"
#include "frame/save_file.hpp"
#include "text/preview.hpp"
#include "tirna/common/ascii_case.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/modal.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using backend::BackendCommand;

namespace {

ui::ModalOptions dialog_of_width(float width) {
  ui::ModalOptions options;
  options.width = width;
  return options;
}

}  // namespace

// Builds the rows with Saved Messages first, then the other conversations in the state's order.
// Saved Messages is the conversation whose peer is the user, compared without ASCII case; channels
// are left out of that search, as one may be named like the user.
std::vector<ForwardTarget> forward_targets(const UiState& state) {
  std::optional<Uuid> saved;
  for (const auto& c : state.conversations) {
    if (!state.channel_servers.contains(c.id) && common::equals_ignoring_ascii_case(c.peer_username, state.username)) {
      saved = c.id;
      break;
    }
  }
  // The row is there even when no such conversation was found; it then carries a
  // default-constructed id, which is what a forward to it sends.
  std::vector<ForwardTarget> rows{{saved.value_or(Uuid()), std::string(i18n::tr("gui-self-notes-label"))}};
  for (const auto& c : state.conversations) {
    // An empty `saved` equals no id, so nothing is skipped when the conversation was not found.
    if (c.id == saved) continue;
    // A channel has no display name: one named like the user is not shown as Saved Messages.
    auto shown = state.channel_servers.contains(c.id) ? state.display_names.end() : state.display_names.find(c.peer_username);
    rows.push_back({c.id, shown == state.display_names.end() ? c.peer_username : shown->second});
  }
  return rows;
}

// Fits the picture into 85% of the screen's width and 80% of its height, keeping its proportions.
// On a 1000 by 800 screen, a 1000 by 500 picture has the ratios 0.85 and 1.28 and is shown at 850
// by 425; a 50 by 50 one could grow 12.8 times but stops at 150 by 150.
ui::Vec2 viewer_picture_size(ui::Vec2 picture, ui::Vec2 screen) {
  const float wide = 0.85f * screen.x / picture.x, high = 0.8f * screen.y / picture.y;
  float scale = std::fmin(wide, high);  // a term that is not a number gives way to the other
  if (std::isnan(scale)) scale = wide;
  // The limit also keeps empty pictures harmless to the layout: 0 by 0 gives infinite ratios, cut
  // to 3 here, so the size comes out as 0 by 0 rather than as not-a-number.
  scale = std::fmin(scale, 3.0f);  // a small picture is enlarged three times at most
  return {picture.x * scale, picture.y * scale};
}

void render_image_viewer(const App& app, UiState& state) {
  if (!state.image_viewer) return;
  auto picture = state.image_textures.find(*state.image_viewer);
  if (picture == state.image_textures.end()) {
    state.image_viewer.reset();  // not decoded (yet): nothing to show
    return;
  }
  ui::ModalOptions options;
  options.backdrop = ui::Color{0, 0, 0, 200};
  bool save = false;
  const auto response = ui::modal("image_viewer", options, [&] {
    ui::image(picture->second.id(), viewer_picture_size(picture->second.size(), ui::screen_rect().size()),
              ui::Corners::all(6));
    ui::horizontal([&] {
      save = ui::button(i18n::tr("gui-app-render-image-viewer-1")).clicked;
      // Only asks the modal to close; the check after it resets the viewer, the same way as for
      // other close requests.
      if (ui::button(i18n::tr("gui-app-render-history-banners-4")).clicked) ui::close_modal();
    });
  });
  // Saving comes before the reset, while `image_viewer` still names the picture.
  if (save) save_viewed_picture(app, state);
  if (ui::modal_close_requested(response)) state.image_viewer.reset();
}

void open_forward_dialog(UiState& state, const Uuid& conversation, std::int64_t message_id) {
  state.forward_source.emplace(conversation, message_id);
  state.forward_selection.clear();  // what was ticked for another message is not sent unseen
}

void render_forward_dialog(App& app, UiState& state) {
  if (!state.forward_source) return;
  // A copy, because the optional is reset below while the source may still be needed.
  const auto source = *state.forward_source;
  const backend::DisplayEntry* entry = find_entry(state, source);
  if (!entry) {
    state.forward_source.reset();
    return;
  }
  const std::string text = bare_text(*entry);
  // Stays empty when the sender is not known yet; the message can be forwarded all the same.
  std::optional<Uuid> sender;
  if (auto senders = state.message_senders.find(source.first); senders != state.message_senders.end())
    if (auto found = senders->second.find(source.second); found != senders->second.end()) sender = found->second;
  // The author's name sent along: the user's own name, the sender's display name, or empty when
  // neither is known.
  std::string from;
  if (entry->own) {
    from = state.username;
  } else if (sender) {
    if (auto name = state.user_display_names.find(*sender); name != state.user_display_names.end()) from = name->second;
  }
  const auto rows = forward_targets(state);
  bool send = false, cancel = false;
  const auto tick_boxes = [&] {
    for (const auto& row : rows) {
      // The set of ticked ids is the lasting state; the checkbox works on this local copy, and a
      // click carries its new value back into the set.
      bool ticked = state.forward_selection.contains(row.conversation);
      if (ui::checkbox(row.label, ticked).clicked) {
        if (ticked)
          state.forward_selection.insert(row.conversation);
        else
          state.forward_selection.erase(row.conversation);
      }
    }
  };
  // Only its own buttons close it: a stray click must not lose the ticks.
  ui::modal("forward_dialog", dialog_of_width(380), [&] {
    ui::heading(i18n::tr("gui-app-render-forward-dialog-1"));
    ui::space(6);
    // Ten rows fit without scrolling; a longer list scrolls within 320 points.
    if (rows.size() > 10)
      ui::scroll_area("forward_targets", {ui::available_size().x, 320}, tick_boxes);
    else
      tick_boxes();
    ui::space(8);
    ui::horizontal([&] {
      ui::ButtonLook forward;
      // Without a tick the button is disabled, so a send has at least one target.
      forward.enabled = !state.forward_selection.empty();
      send = ui::button(i18n::tr("gui-app-render-forward-dialog-2"), forward).clicked;
      cancel = ui::button(i18n::tr("gui-app-render-chat-33")).clicked;
    });
  });
  // One command goes out per ticked conversation, before the selection and the source are cleared.
  // Cancelling clears only the source; leftover ticks go when open_forward_dialog runs next.
  if (send) {
    for (const Uuid& target : state.forward_selection)
      app.send(BackendCommand::ForwardMessage{target, text, from, source.first, sender});
    state.forward_selection.clear();
    state.forward_source.reset();
  } else if (cancel) {
    state.forward_source.reset();
  }
}

void render_report_dialog(App& app, UiState& state) {
  if (!state.report_target) return;
  const auto target = *state.report_target;
  const backend::DisplayEntry* entry = find_entry(state, target);
  if (!entry) {
    state.report_target.reset();
    return;
  }
  // The wording depends on whether the message was written in a channel or in another
  // conversation.
  const std::string to(i18n::tr(state.channel_servers.contains(target.first) ? "gui-app-render-report-dialog-1"
                                                                            : "gui-app-render-report-dialog-2"));
  // What is shown is what is sent: a file goes as its preview line, not its payload.
  const std::string preview = message_preview(bare_text(*entry));
  // Set by both buttons, so sending and cancelling close the dialog alike, after the modal has
  // been drawn.
  bool close = false;
  ui::modal("report_dialog", dialog_of_width(380), [&] {
    ui::heading(i18n::tr("gui-app-render-report-dialog-3"));
    ui::label(i18n::format_message(i18n::current_language(), "gui-app-render-report-dialog-4", {{"to", to}}));
    ui::space(4);
    ui::TextLook weak;
    weak.tone = ui::Tone::Weak;
    ui::label(preview, weak);
    ui::space(8);
    ui::horizontal([&] {
      if (ui::button(i18n::tr("gui-app-render-report-dialog-5")).clicked) {
        app.send(BackendCommand::SendReport{preview, target.first, target.second});
        close = true;
      }
      if (ui::button(i18n::tr("gui-app-render-chat-33")).clicked) close = true;
    });
  });
  if (close) state.report_target.reset();
}

// `voice_off_confirm` holds the id that the command will carry, so the question stays tied to the
// conversation it was asked for even if another one is selected meanwhile.
void render_voice_mode_confirm(App& app, UiState& state) {
  if (!state.voice_off_confirm) return;
  bool confirm = false;
  const auto response = ui::modal("voice_confirm_off", dialog_of_width(420), [&] {
    ui::heading(i18n::tr("gui-voice-mode-confirm-title"));
    ui::label(i18n::tr("gui-voice-mode-confirm-text"));
    ui::space(6);
    ui::horizontal([&] {
      confirm = ui::button(i18n::tr("gui-voice-mode-confirm-ok")).clicked;
      if (ui::button(i18n::tr("gui-app-render-chat-33")).clicked) ui::close_modal();
    });
  });
  // Confirming is looked at first, and the id is read before the reset empties it. Any other way
  // of closing sends nothing and leaves the setting alone.
  if (confirm) {
    app.send(BackendCommand::SetCallEncryption{false, *state.voice_off_confirm});
    state.voice_off_confirm.reset();
  } else if (ui::modal_close_requested(response)) {
    state.voice_off_confirm.reset();
  }
}

}  // namespace tirna::gui
