/*
 * Draws the call buttons and turns clicks into backend commands, while keeping the window's own
 * record of the call in state.room. join_room creates that record, and the buttons for microphone,
 * sound, camera and screen appear once it is marked joined. Camera and screen follow one pattern:
 * first collect an error from the running capture, then work out the state to show, then handle
 * the click by starting or dropping the capture and sending the matching command. Dropping a
 * capture object and sending the command belong together, since the room record and the backend
 * each hold a part of the state.
 */
#include "call/call_controls.hpp"

#include <string_view>

#include "profiles/settings_files.hpp"
#include "tirna/core/video/screen_thread.hpp"
#include "tirna/core/voice/media_quality.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/choice_box.hpp"
#include "widgets/labels.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

const ui::Color kOffFill = ui::rgb(0x783C3C);
const ui::Color kOnFill = ui::rgb(0x286E64);
const ui::Color kLeaveFill = ui::rgb(0xB43C3C);
const ui::Color kErrorText = ui::rgb(0xFF7878);
// While nothing is shared, the monitor list is renewed at most once in this interval instead of on
// each frame.
constexpr auto kMonitorListAge = std::chrono::seconds(2);

std::string message(std::string_view id, std::string_view name, const std::string& value) {
  return i18n::format_message(i18n::current_language(), id, {{std::string(name), value}});
}

// An empty hover text attaches no tooltip, and an absent fill is passed on as absent in the look.
bool control_button(std::string_view text, std::string_view hover, std::optional<ui::Color> fill) {
  ui::ButtonLook look;
  look.fill = fill;
  const ui::Response r = ui::button(text, look);
  if (!hover.empty()) ui::hover_text(r, hover);
  return r.clicked;
}

void error_label(const std::string& text) {
  ui::TextLook look;
  look.color = kErrorText;
  ui::label(text, look);
}

// Needs a non-null room.camera, which render_room_controls checks before calling.
void render_camera(CallView& room, const DesktopHooks& devices, const CommandSender& send) {
  if (room.camera_capture) {
    // A failed capture is dropped before the button is drawn, its error is kept for the label
    // below, and the backend is told that the camera is off.
    if (auto error = room.camera_capture->take_error()) {
      room.camera_capture.reset();
      room.camera_error = std::move(*error);
      send(BackendCommand::SetCamera{false});
    }
  }
  const bool pattern = video_test_pattern_enabled();
  // is_on() alone is not enough: after an error was taken above, the capture is gone and the
  // button must offer to switch on again. The test pattern runs without a capture, so it stands in
  // for one here.
  const bool on = room.camera->is_on() && (room.camera_capture || pattern);
  if (control_button(i18n::tr("gui-room-camera"), i18n::tr(on ? "gui-room-camera-off" : "gui-room-camera-on"),
                     on ? std::optional(kOnFill) : std::nullopt)) {
    if (on) {
      room.camera_capture.reset();
    } else {
      // A new attempt clears the error of the last one, so the label does not outlive its cause.
      room.camera_error.reset();
      if (!pattern && devices.cameras)
        room.camera_capture = core::video::start_camera_thread(room.camera, devices.redraw, devices.cameras);
    }
    // Uses the state from before the click: on was true, so false is sent, and the reverse.
    send(BackendCommand::SetCamera{!on});
  }
  // Shown from the frame after the camera went on.
  if (on && quality_picker("room-quality-video", core::voice::video_quality(), [](core::voice::MediaQuality q) {
        core::voice::set_video_quality(q);
      }))
    save_quality();
  if (room.camera_error) error_label(message("gui-room-camera-error", "e", *room.camera_error));
}

// Needs non-null room.screen and devices.screens; the latter is dereferenced when the monitors are
// listed.
void render_screen_share(CallView& room, const DesktopHooks& devices, const CommandSender& send) {
  if (room.screen_capture) {
    if (auto error = room.screen_capture->take_error()) {
      room.screen_capture.reset();
      room.screen_error = std::move(*error);
      send(BackendCommand::SetScreenShare{false});
    }
  }
  const bool sharing = room.screen->is_on() && room.screen_capture;
  if (!sharing) {
    const MonoTime now = ui::clock().now();
    // An unset monitors_listed means the list was not read yet, so the first frame reads it at
    // once.
    if (!room.monitors_listed || now - *room.monitors_listed >= kMonitorListAge) {
      room.monitors = core::video::list_monitors(*devices.screens);
      room.monitors_listed = now;
    }
    const auto& monitors = room.monitors;
    // With one monitor or none there is nothing to choose, so the box is left out.
    if (monitors.size() > 1) {
      std::string shown;
      for (const auto& m : monitors)
        if (m.index == room.screen_monitor) shown = m.label;
      choice_combo("screen-monitor", 160.0f, shown, [&] {
        for (const auto& m : monitors) choice_option(room.screen_monitor, m.index, m.label);
      });
    }
  }
  const std::string_view text = sharing ? "gui-screen-stop" : "gui-screen-start";
  if (control_button(i18n::tr(text), i18n::tr("gui-screen-hint"), sharing ? std::optional(kOnFill) : std::nullopt)) {
    if (sharing) {
      room.screen_capture.reset();
    } else {
      room.screen_error.reset();
      // The monitor is handed over at the start, and the choice is hidden while sharing; changing
      // it takes a stop and a new start.
      room.screen_capture =
          core::video::start_screen_thread(room.screen, room.screen_monitor, devices.redraw, devices.screens);
    }
    send(BackendCommand::SetScreenShare{!sharing});
  }
  if (room.screen_error) error_label(message("gui-screen-error", "e", *room.screen_error));
}

}  // namespace

// The conversation must not refer to the id inside state.room: emplace destroys the old record,
// with its captures, before the id is read.
void join_room(UiState& state, const Uuid& conversation, const CommandSender& send) {
  state.room.emplace();
  state.room->conversation_id = conversation;
  send(BackendCommand::JoinRoom{conversation});
}

void toggle_muted(CallView& room, const CommandSender& send) {
  room.muted = !room.muted;
  // Unmuting while deafened would leave the user talking without hearing, so both flags are
  // cleared; muting leaves deafened as it is.
  if (!room.muted) room.deafened = false;
  send(BackendCommand::SetMuted{room.muted});
}

void toggle_deafened(CallView& room, const CommandSender& send) {
  room.deafened = !room.deafened;
  if (room.deafened) {
    // Saved before muted is overwritten. A user who was already muted stays muted after the sound
    // returns; one who was not gets the microphone back.
    room.muted_before_deafen = room.muted;
    room.muted = true;
  } else {
    room.muted = room.muted_before_deafen;
  }
  send(BackendCommand::SetDeafened{room.deafened});
}

// Goes through three stages: no room record for this conversation gives the join button, a record
// not yet joined gives a disabled button, and a joined room gives the full controls.
void render_room_controls(UiState& state, const DesktopHooks& devices, const Uuid& conversation,
                          const CommandSender& send) {
  if (!state.room || state.room->conversation_id != conversation) {
    // A call in another conversation changes just the hover text; joining from here replaces its
    // record.
    const bool elsewhere = state.room.has_value();
    if (control_button(i18n::tr("gui-app-render-room-controls-9"),
                       i18n::tr(elsewhere ? "gui-app-render-room-controls-7" : "gui-app-render-room-controls-8"),
                       std::nullopt))
      join_room(state, conversation, send);
    return;
  }
  CallView& room = *state.room;
  // Between the join command and joined turning true, no control command can be sent from here.
  if (!room.joined) {
    ui::ButtonLook look;
    look.enabled = false;
    ui::button(i18n::tr("gui-app-render-room-controls-1"), look);
    return;
  }
  if (room.muted ? control_button(i18n::tr("gui-app-render-room-controls-2"), i18n::tr("gui-app-render-room-controls-3"),
                                  kOffFill)
                 : control_button(i18n::tr("gui-app-render-room-controls-4"), i18n::tr("gui-app-render-room-controls-5"),
                                  std::nullopt))
    toggle_muted(room, send);
  if (room.deafened ? control_button(i18n::tr("gui-room-deafened"), i18n::tr("gui-room-undeafen"), kOffFill)
                    : control_button(i18n::tr("gui-room-hearing"), i18n::tr("gui-room-deafen"), std::nullopt))
    toggle_deafened(room, send);
  if (room.camera && room.camera->is_running()) render_camera(room, devices, send);
  if (room.screen && room.screen->is_running() && devices.screens) render_screen_share(room, devices, send);
  if (control_button(i18n::tr("gui-app-render-room-controls-6"), {}, kLeaveFill))
    send(BackendCommand::LeaveRoom{});
}

}  // namespace tirna::gui
