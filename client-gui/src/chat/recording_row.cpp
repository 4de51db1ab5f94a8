/*
 * Draws the row for a running voice recording and the modal that asks before one is replaced. Both
 * work directly on UiState: the row takes its clock from the recording's start and passes its two
 * buttons on to finish_recording, while the modal lives as long as recording_replace_for is set
 * and can lead to start_recording.
 */
#include "chat/recording_row.hpp"

#include <cmath>

#include "chat/voice_note.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/modal.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {

std::uint8_t channel(float value) { return std::uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

// The dot pulses between 60 % and 100 %.
ui::Color dot_colour(float seconds) {
  // The sine's absolute value runs from 0 to 1 about once a second (π / 3 s), which maps to 0.6 to
  // 1. Alpha is scaled with the colours: at 0.6 red is 134 and alpha 153.
  const float e = std::abs(std::sin(3 * seconds)) * 0.4f + 0.6f;
  return {channel(224 * e), channel(97 * e), channel(106 * e), channel(255 * e)};
}

}  // namespace

void render_recording_row(UiState& state, const CommandSender& send) {
  const float seconds =
      state.recording ? std::chrono::duration<float>(ui::clock().now() - state.recording->started).count() : 0;
  // Dot, clock and the two buttons with the spacing between them; what is left goes before the buttons.
  const float gap = ui::style().item_spacing.x;
  // With a gap of 8 and 600 available this leaves 600 - 346 - 8 = 246. A row too narrow for its
  // parts gets 0, not a negative space.
  const float left = std::max(0.0f, ui::available_size().x - (14 + 120 + 80 + 100 + 4 * gap) - gap);
  ui::horizontal([&] {
    const ui::Response dot = ui::hit_area("recording-dot", {14, 30});
    ui::Painter::window().circle_filled(dot.rect.center(), 6, dot_colour(seconds));
    ui::vertical(120, [&] {
      ui::space(6);
      ui::label(recording_clock_label(seconds));
    });
    ui::space(left);
    ui::ButtonLook cancel;
    cancel.min_size = {80, 30};
    const bool discard = ui::button(i18n::tr("gui-app-render-chat-33"), cancel).clicked;
    ui::ButtonLook send_look;
    send_look.min_size = {100, 30};
    const bool keep = ui::button(i18n::tr("gui-app-render-chat-41"), send_look).clicked;
    if (discard || keep) finish_recording(state, send, keep);
  });
}

void render_recording_replace_confirm(UiState& state) {
  if (!state.recording_replace_for) return;
  ui::ModalOptions options;
  options.width = 360;
  bool replace = false;
  const ui::ModalResponse r = ui::modal("recording_replace", options, [&] {
    ui::label(i18n::tr("gui-voice-recording-replace-text"));
    ui::space(8);
    ui::horizontal([&] {
      replace = ui::button(i18n::tr("gui-voice-recording-replace-ok")).clicked;
      if (ui::button(i18n::tr("gui-voice-recording-replace-keep")).clicked) ui::close_modal();
    });
  });
  if (replace) {
    // Copied out first, because the reset destroys the value that start_recording still needs.
    const Uuid conversation = *state.recording_replace_for;
    state.recording_replace_for.reset();
    start_recording(state, conversation, ui::clock().now());
  } else if (ui::modal_close_requested(r)) {
    state.recording_replace_for.reset();
  }
}

}  // namespace tirna::gui
