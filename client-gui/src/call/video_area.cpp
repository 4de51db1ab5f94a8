/*
 * Collects the pictures of the shown call, brings the textures in line with them, picks the main
 * and small tiles and draws them in a framed area with a drag handle or over the whole screen.
 * Clicks come back through the TileContext and the return values and are applied after drawing, so
 * they change the layout from the next frame on. Focus, dragged height and the full-screen choice
 * are kept in the CallView, while the window's state has its own flag.
 */
#include "call/video_area.hpp"

#include <atomic>

#include "call/call_layout.hpp"
#include "call/video_textures.hpp"
#include "call/video_tiles.hpp"
#include "tirna/backend/room_videos.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;

const ui::Color kAreaFill = ui::rgb(0x0B0D0F);
constexpr float kHandleHeight = 8;

// Whether the window was put in full screen for a call; the room may go while it is.
std::atomic<bool> fullscreen_active{false};

// The exchange lets only the first call after full screen was set reach the window, so this can
// run on every frame without a call.
void leave_fullscreen_if_active() {
  if (fullscreen_active.exchange(false)) ui::set_fullscreen(false);
}

// A drag adds to the height drawn in this frame, so it can start from an automatic height too: 300
// moved by 12 stores 312. `upper` must not be below kVideoAreaMinHeight, as std::clamp requires. A
// click without a drag clears the stored height.
void drag_handle(CallView& room, float width, float height, float upper) {
  const ui::Response handle = ui::drag_area("video-resize", {width, kHandleHeight});
  const ui::Rect pill = ui::Rect::from_size(handle.rect.center() - ui::Vec2{22, 1.5f}, {44, 3});
  ui::Painter::window().rect_filled(pill, handle.hovered ? ui::style().hyperlink : ui::Color{40, 40, 40, 40},
                                    ui::Corners::all(2));
  if (handle.hovered || handle.dragged) ui::set_cursor(ui::Cursor::ResizeVertical);
  if (handle.dragged)
    room.video_height = std::clamp(height + handle.drag_delta.y, kVideoAreaMinHeight, upper);
  else if (handle.clicked)
    room.video_height.reset();
}

}  // namespace

// The preview's `seq` and the remote `counter` become the generation, by which the texture sync
// tells a new picture from one already uploaded.
std::vector<VideoRecord> call_pictures(const CallView& room) {
  std::vector<VideoRecord> records;
  if (room.camera_capture)
    if (auto own = room.camera_capture->preview())
      records.push_back({{Uuid(), kCameraKind}, std::move(own->pixels), own->seq, own->width, own->height});
  if (room.videos)
    for (auto& tile : room.videos->remote_videos())
      records.push_back({{tile.user, std::uint8_t(tile.kind)}, std::move(tile.picture), tile.counter, tile.width,
                         tile.height});
  return records;
}

void render_call_video_area(UiState& state, const Uuid& conversation, const CallNames& names) {
  if (!state.room || state.room->conversation_id != conversation || !state.room->joined) {
    leave_fullscreen_if_active();
    return;
  }
  CallView& room = *state.room;
  if (!room.videos) return;
  const std::vector<VideoRecord> records = call_pictures(room);
  // Runs before the check for no pictures, so that the textures of the last ones are dropped as
  // well.
  sync_video_textures(room.video_textures, records, upload_picture);
  if (records.empty()) {
    room.video_fullscreen = false;
    leave_fullscreen_if_active();
    return;
  }
  TileContext tiles;
  tiles.names = &names;
  tiles.videos = &room.video_textures;
  tiles.speaking = speaking_users(room.participants);
  tiles.self_speaking = is_speaking(room.metric);
  tiles.strip_salt = conversation;
  const bool focused_has_texture = room.focused_tile && room.video_textures.contains(*room.focused_tile);
  const MainTileChoice choice = choose_main_tile(records, room.focused_tile, focused_has_texture);
  const std::vector<TileKey> others = small_tiles(records, choice.main, room.participants);

  bool toggle_fullscreen = false;
  if (room.video_fullscreen) {
    // The drawing stands left of the `||`, so the tiles are drawn whether or not Escape is
    // pressed.
    toggle_fullscreen = render_video_fullscreen(tiles, choice.main, others) || ui::key_pressed(ui::Key::Escape);
  } else {
    const ui::Vec2 room_left = ui::available_size();
    const float upper = video_area_upper_bound(room_left.y);
    std::optional<float> aspect;
    if (choice.main) {
      const auto texture = room.video_textures.find(*choice.main);
      aspect = picture_aspect(texture == room.video_textures.end()
                                  ? std::nullopt
                                  : std::optional(texture->second.texture.size()));
    }
    const float height = video_area_height(room_left.x, room_left.y, room.video_height, aspect, !others.empty());
    ui::FrameLook look;
    look.fill = kAreaFill;
    look.margins = ui::Margins::all(6);
    look.width = room_left.x;
    ui::frame("call-video", look, [&] {
      // The 12 is the margin of 6 on both sides: an area 300 high leaves 288 for the tiles.
      toggle_fullscreen = render_chat_video_tile(tiles, choice.main, others,
                                                 {room_left.x - 12, std::max(height - 12, 0.0f)}, true);
    });
    drag_handle(room, room_left.x, height, upper);
  }
  if (tiles.clicked) room.focused_tile = focus_after_click(room.focused_tile, choice.focus_was_set, *tiles.clicked);
  if (toggle_fullscreen) {
    room.video_fullscreen = !room.video_fullscreen;
    fullscreen_active = room.video_fullscreen;
    ui::set_fullscreen(room.video_fullscreen);
  }
  // Asks for another frame without waiting for input, so that new pictures and changes of who
  // speaks show up.
  ui::request_redraw_after(std::chrono::milliseconds(50));
}

}  // namespace tirna::gui
