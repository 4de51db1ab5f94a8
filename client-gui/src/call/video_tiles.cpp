/*
 * Draws the tiles of a call with immediate-mode widgets, for the chat area and for full screen.
 * Both entry points pass the main tile and the others to the same arrangement step, which places
 * the others beside or below and ends in draw_tile for each. The TileContext carries names,
 * textures and speakers in and the clicked picture out, so the caller reads `clicked` after
 * drawing. Its `names` and `videos` pointers must be set before any tile is drawn.
 */
#include "call/video_tiles.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "call/call_layout.hpp"
#include "dates/chat_style.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/labels.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;

const ui::Color kAvatarTileFill = ui::rgb(0x2B2F33);
const ui::Color kSpeakingFrame = ui::rgb(0x4FAE4E);
constexpr float kTileRadius = 6;
constexpr float kNameSize = 12;

// Snaps computed gaps to steps of 1/32 point: 10.02 becomes 321 / 32 = 10.03125.
float round_to_32th(float points) { return std::round(points * 32) / 32; }

// Gives no size both for a missing entry and for an empty texture, so picture_aspect has to cope
// with a picture that is not there yet.
std::optional<ui::Vec2> picture_size(const TileContext& c, const TileKey& key) {
  const auto found = c.videos->find(key);
  if (found == c.videos->end() || !found->second.texture) return std::nullopt;
  return found->second.texture.size();
}

float tile_aspect(const TileContext& c, const TileKey& key) { return picture_aspect(picture_size(c, key)); }

bool speaks(const TileContext& c, const Uuid& user) {
  return std::ranges::find(c.speaking, user) != c.speaking.end();
}

void paint_name(const ui::Painter& painter, ui::Rect tile, const std::string& text) {
  const ui::Vec2 size = painter.text_size(text, kNameSize);
  painter.text({tile.min.x + 6, tile.max.y - 6 - size.y}, text, ui::white, kNameSize);
}

void paint_speaking_frame(const ui::Painter& painter, ui::Rect tile, bool avatar_tile) {
  painter.rect_stroke(speaking_frame_rect(tile, avatar_tile), kSpeakingFrame, 3, ui::Corners::all(kTileRadius));
}

// The sizes follow from the height: avatar_radius gives the circle, and the initials are set at
// 0.8 of that radius and centred by their measured size.
void draw_avatar_tile(TileContext& c, const TileKey& key, float width, float height) {
  const std::string label = tile_label(*c.names, key);
  // The tile takes no click: it is read as text, not offered as a button.
  ui::set_next_accessible_label(
      i18n::format_message(i18n::current_language(), "gui-room-avatar-tile", {{"name", label}}), ui::Role::Text);
  const ui::Response area = ui::hit_area("avatar-tile-" + key.user.to_string(), {width, height});
  const ui::Painter painter = ui::Painter::window();
  painter.rect_filled(area.rect, kAvatarTileFill, ui::Corners::all(kTileRadius));
  const AvatarColours& colours = AVATAR_COLOURS[avatar_colour_index(key.user)];
  const float radius = avatar_radius(height);
  painter.circle_filled(area.rect.center(), radius, colours.fill);
  // The nil id marks the user's own tile. Its initials come from the own name rather than the
  // label, and its speaking state from `self_speaking`, as the own voice is reported apart from
  // the list of speakers.
  const bool own = key.user == Uuid();
  const std::string initials = chat_initials(own ? c.names->own_name : label);
  const ui::Vec2 size = painter.text_size(initials, 0.8f * radius);
  painter.text(area.rect.center() - size * 0.5f, initials, colours.text, 0.8f * radius);
  paint_name(painter, area.rect, label);
  if (speaks(c, key.user) || (own && c.self_speaking)) paint_speaking_frame(painter, area.rect, true);
}

void draw_picture_tile(TileContext& c, const TileKey& key, float width, float height) {
  const auto found = c.videos->find(key);
  if (found == c.videos->end() || !found->second.texture) {
    // A picture not decoded yet leaves its place empty.
    ui::hit_area("empty-tile-" + key.user.to_string() + std::to_string(key.kind), {width, height});
    return;
  }
  // The kind is part of the widget id because one participant can have several pictures at once,
  // and their tiles must not share an id.
  const ui::Response area = ui::hit_area("video-tile-" + key.user.to_string() + std::to_string(key.kind), {width, height});
  const ui::Painter painter = ui::Painter::window();
  painter.image(found->second.texture.id(), area.rect, kTileRadius);
  paint_name(painter, area.rect, tile_label(*c.names, key) + (key.kind == kCameraKind ? "" : " 🖥"));
  if (speaks(c, key.user)) paint_speaking_frame(painter, area.rect, false);
  if (area.hovered) ui::set_cursor(ui::Cursor::Hand);
  ui::hover_text(area, i18n::tr("gui-video-tile-hint"));
  // Only noted here; the focus moves after the whole frame is drawn, so the tiles do not change
  // places halfway through.
  if (area.clicked) c.clicked = key;
}

// Puts the others in a column right of the main tile and centres that column on the main tile's
// height `h`.
void tiles_beside(TileContext& c, const TileKey& main, float w, float h, float total, const std::vector<TileKey>& others) {
  ui::horizontal([&] {
    draw_tile(c, main, w, h);
    const float column = side_column_width(total, w);
    // Starts at -6 because n tiles have only n - 1 gaps. Three tiles of 90 give -6 + 3 * 96 = 282;
    // beside a main tile of 400 the space above is (400 - 282) / 2 = 59. A column taller than the
    // main tile starts at the top. The aspect is height over width, hence the product with the
    // column width.
    float column_height = -6;
    for (const TileKey& key : others) column_height += tile_aspect(c, key) * column + 6;
    ui::vertical(column, [&] {
      ui::space(round_to_32th(std::max((h - column_height) / 2, 0.0f)));
      for (const TileKey& key : others) draw_tile(c, key, column, tile_aspect(c, key) * column);
    });
  });
}

// Centres the main tile in the full width, so 640 in 800 gets 80 on its left, and puts the others
// in a scrolling strip under it.
void tiles_below(TileContext& c, const TileKey& main, float w, float h, float total, const std::vector<TileKey>& others) {
  ui::horizontal([&] {
    ui::space(round_to_32th(std::max((total - w) / 2, 0.0f)));
    draw_tile(c, main, w, h);
  });
  if (others.empty()) return;
  ui::scroll_area("video-strip" + c.strip_salt.to_string(), {total, 0}, [&] {
    ui::horizontal([&] {
      for (const TileKey& key : others) {
        const ui::Vec2 size = strip_tile_size(tile_aspect(c, key));
        draw_tile(c, key, size.x, size.y);
      }
    });
  });
}

// The four corners of "⛶", which the fonts lack.
void paint_fullscreen_mark(const ui::Painter& painter, ui::Rect button) {
  // The button is 24 points wide, so the inset of 6 leaves a square of 12; two arms of 4 then
  // leave a gap of 4 on each side.
  const ui::Rect r{{button.min.x + 6, button.min.y + 6}, {button.max.x - 6, button.max.y - 6}};
  constexpr float arm = 4;
  for (const float x : {r.min.x, r.max.x})
    for (const float y : {r.min.y, r.max.y}) {
      // Arms point inwards from each corner. The exact float comparison holds because x and y are
      // copies of the very values they are compared with.
      const float dx = x == r.min.x ? arm : -arm, dy = y == r.min.y ? arm : -arm;
      const std::array<ui::Vec2, 3> corner = {ui::Vec2{x + dx, y}, ui::Vec2{x, y}, ui::Vec2{x, y + dy}};
      painter.polyline(corner, ui::white, 1.5f, false);
    }
}

// The button's click area is placed before the tiles so that it, not the picture under it, takes
// the pointer; its glyph is painted after them so that it shows on top.
bool fullscreen_button(ui::Rect area, const std::function<void()>& tiles) {
  // A square of 24, 4 points from the top and right edges: in an area from 0 to 800 it spans 772
  // to 796.
  const ui::Rect button{{area.max.x - 28, area.min.y + 4}, {area.max.x - 4, area.min.y + 28}};
  ui::Response r;
  // The response is kept from here until after the tiles, where it decides the hover colour and
  // the result.
  ui::at_position(button.min, [&] {
    ui::set_next_accessible_label(i18n::tr("gui-video-fullscreen"));
    r = ui::hit_area("video-fullscreen-button", button.size());
  });
  tiles();
  const ui::Painter painter = ui::Painter::window();
  painter.rect_filled(button, r.hovered ? ui::Color{60, 60, 60, 200} : ui::Color{0, 0, 0, 140}, ui::Corners::all(4));
  paint_fullscreen_mark(painter, button);
  ui::hover_text(r, i18n::tr("gui-video-fullscreen"));
  return r.clicked;
}

void arranged_tiles(TileContext& c, const TileKey& main, const std::vector<TileKey>& others, ui::Vec2 area) {
  // The arrangement is told whether there are other tiles, since only then must the main tile
  // leave room for them.
  const TileArrangement a = arrange_tiles(area.x, area.y, tile_aspect(c, main), !others.empty());
  if (a.beside)
    tiles_beside(c, main, a.main_width, a.main_height, area.x, others);
  else
    tiles_below(c, main, a.main_width, a.main_height, area.x, others);
}

}  // namespace

// The placeholder kind never looks for a texture; every other kind does and keeps its place empty
// until there is one.
void draw_tile(TileContext& c, const TileKey& key, float width, float height) {
  if (key.kind == kPlaceholderKind)
    draw_avatar_tile(c, key, width, height);
  else
    draw_picture_tile(c, key, width, height);
}

bool render_chat_video_tile(TileContext& c, const std::optional<TileKey>& main, const std::vector<TileKey>& others,
                            ui::Vec2 area, bool with_button) {
  bool clicked = false;
  ui::clipped_area("video-tile", area, [&] {
    const ui::Rect rect = ui::Rect::from_size(ui::next_item_position(), area);
    // The speaking frame runs outside picture tiles: the tiles keep its width from the area's
    // edges, which cut off whatever lies beyond them.
    const ui::Vec2 inset{kSpeakingStroke, kSpeakingStroke};
    const auto tiles = [&] {
      // The inset is taken off twice, once per side, so the tiles stay centred in the area.
      // Without a main tile nothing is drawn here, but the button can still appear.
      if (main) ui::at_position(rect.min + inset, [&] { arranged_tiles(c, *main, others, area - inset * 2.0f); });
    };
    if (with_button)
      clicked = fullscreen_button(rect, tiles);
    else
      tiles();
  });
  return clicked;
}

// Clicks on pictures reach `clicked` here as they do in the chat area, so the focus can change
// without leaving full screen.
bool render_video_fullscreen(TileContext& c, const std::optional<TileKey>& main, const std::vector<TileKey>& others) {
  bool exit = false;
  const ui::Rect screen = ui::screen_rect();
  ui::foreground_area("video-fullscreen", screen, ui::black, [&] {
    const std::string_view text = i18n::tr("gui-video-exit-fullscreen");
    ui::horizontal([&] {
      const float width = ui::Painter::window().text_size(text, 14).x + 24;
      // Pushes the button to the right edge by its estimated width, the text plus 24; in a narrow
      // window the space falls to zero instead of going negative.
      ui::space(std::max(ui::available_size().x - width, 0.0f));
      exit = ui::button(text).clicked;
    });
    // Measured after the button's row, so the tiles get only the height left below it.
    const ui::Vec2 room = ui::available_size();
    if (main) arranged_tiles(c, *main, others, room);
  });
  return exit;
}

}  // namespace tirna::gui
