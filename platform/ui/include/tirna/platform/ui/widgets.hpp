#pragma once
// The widgets screens are made of. Each draws at the layout's cursor, records its label, and
// returns what the user did with it in this frame. Sizes are in points.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tirna/platform/ui/color.hpp"
#include "tirna/platform/ui/fonts.hpp"
#include "tirna/platform/ui/geometry.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/texture.hpp"

namespace tirna::platform::ui {

struct Response {
  Rect rect;
  bool clicked = false;            // primary click, or activation from the keyboard
  bool secondary_clicked = false;
  bool hovered = false;
  bool changed = false;            // the widget's value changed
  bool has_focus = false;          // a text field holds the keyboard
  bool lost_focus = false;         // a text field let the keyboard go this frame
  bool dragged = false;            // held and moved past the drag threshold (drag_area)
  Vec2 drag_delta;                 // the pointer's movement in this frame while dragged
};

enum class Tone : std::uint8_t { Normal, Strong, Weak };

struct TextLook {
  TextStyle style = TextStyle::Body;
  float size = 0;  // points; 0 takes the style's size
  Tone tone = Tone::Normal;
  std::optional<Color> color;  // over the tone
  Face face = Face::Regular;
  bool wrap = true;
};

Response label(std::string_view text, const TextLook& look = {});
// The heading style in the strong colour.
Response heading(std::string_view text);

struct ButtonLook {
  Vec2 min_size;
  std::optional<Color> fill;
  std::optional<Color> text_color;
  TextLook text = [] {
    TextLook look;
    look.style = TextStyle::Button;
    return look;
  }();
  bool enabled = true;
  bool frame = true;  // false: only the text, highlighted when hovered
  bool text_left = false;  // the text at the left end of a button wider than it, not centred
};

Response button(std::string_view text, const ButtonLook& look = {});
// The size `button` would take for this text and look (to lay out rows that wrap).
Vec2 button_size(std::string_view text, const ButtonLook& look = {});
// A button drawn selected while `selected` holds (a choice among several).
Response selectable(std::string_view text, bool selected, const ButtonLook& look = {});
Response checkbox(std::string_view text, bool& value);
// A number dragged or typed, kept within [min, max] (a range with min above max holds min).
Response drag_int(std::string_view id, std::int32_t& value, std::int32_t min, std::int32_t max);
Response radio(std::string_view text, bool selected);
Response image(TextureId texture, Vec2 size, Corners radius = {});
// An empty box of `size` that reacts to hovering and clicks (an icon painted into it); recorded as
// a button when an accessible label was set for it, `selected` when it is the row chosen.
Response hit_area(std::string_view id, Vec2 size, bool selected = false);
// An empty box that senses dragging; `clicked` only for a release that was no drag.
Response drag_area(std::string_view id, Vec2 size);
// Whole numbers from `min` to `max` in steps of `step`, the value shown with `suffix`; `changed`
// when the user moved it to another step.
Response slider(std::string_view id, int& value, int min, int max, int step, std::string_view suffix);

// Vertical space, or horizontal inside `horizontal`.
void space(float points);
void separator();

// Items side by side, top-aligned, `spacing` apart (negative: the style's).
void horizontal(const std::function<void()>& items, float spacing = -1);
// Items whose widgets are told apart from same-named ones outside by `id` (one "Remove" button
// per row of a list).
void id_scope(std::string_view id, const std::function<void()>& items);
// Items in a column exactly `width` wide; text in it wraps at that width.
void vertical(float width, const std::function<void()>& items);
// The room left in the current area.
Vec2 available_size();
// Widgets drawn by `items` are told apart from same-named ones elsewhere by `id` (rows of a list
// that each have a "Remove" button).
void with_id(std::string_view id, const std::function<void()>& items);
// A section under a header line in the strong text, opened and closed by clicking the header.
void collapsing(std::string_view id, std::string_view title, const std::function<void()>& contents);
// Where on the screen the next item's top left corner goes.
Vec2 next_item_position();
// Draws `items` with their top-left corner at `position` on the screen, then carries on where the
// layout was, as if they had not been drawn.
void at_position(Vec2 position, const std::function<void()>& items);

struct FrameLook {
  std::optional<Color> fill;
  Margins margins;
  Corners radius;
  std::optional<Color> stroke;
  float stroke_width = 1;
  float width = 0;  // the outer width; 0 fits the contents
  std::optional<float> item_gap;  // between the contents' items, one under the other; the style's when absent
};
// Draws `contents` inside a frame; the response covers the whole frame (clickable).
Response frame(std::string_view id, const FrameLook& look, const std::function<void()>& contents);

// Shows `text` while the pointer rests on the widget of `response`.
void hover_text(const Response& response, std::string_view text);
// Shows `text` while the pointer rests on the widget drawn last, enabled or not (a menu entry).
void hover_text_for_last(std::string_view text);
// Opens a menu on a secondary click of the widget; `items` draws its entries.
void context_menu(const Response& response, std::string_view id, const std::function<void()>& items);
// Opens a menu on a primary click of the widget (a menu button); `items` draws its entries.
void click_menu(const Response& response, std::string_view id, const std::function<void()>& items);
// An entry of a menu or choice box, its text in `text_color` when given (a destructive entry);
// true when chosen (the menu then closes).
bool menu_item(std::string_view text, bool selected = false, bool enabled = true,
               std::optional<Color> text_color = std::nullopt);

// A drop-down choice box showing `shown`; `options` draws the entries with `menu_item`.
Response choice_box(std::string_view id, std::string_view shown, float width, const std::function<void()>& options);

// An area over everything else at `rect` (points), filled with `fill`, holding `contents`.
void foreground_area(std::string_view id, Rect rect, Color fill, const std::function<void()>& contents);

// An area of exactly `size` that cuts off what does not fit, with no scrolling.
void clipped_area(std::string_view id, Vec2 size, const std::function<void()>& contents);

// A scrolling area of `size` (a zero component fills the room left).
void scroll_area(std::string_view id, Vec2 size, const std::function<void()>& contents);

struct ScrollOptions {
  // While scrolled to the end, the area stays at the end as its contents grow.
  bool stick_to_bottom = false;
};
struct ScrollView {
  Rect visible;  // the area's rectangle on the screen
  // Call inside the contents: scrolls so that the point at window height `y` of the contents (a
  // rectangle's centre, say) comes to the middle of the view from the next frame on.
  std::function<void(float y)> centre_on;
};
// A scrolling area filling the room left, handed its view while the contents are drawn; returns
// the area's rectangle.
Rect scroll_view(std::string_view id, const ScrollOptions& options,
                       const std::function<void(const ScrollView&)>& contents);

// A turning arc, `size` points across (0: the body text height). Keeps frames coming while drawn.
void spinner(float size = 0, std::optional<Color> color = std::nullopt);

// A bar `width` points wide, filled to `fraction` (clamped to 0…1) in the link colour; announced
// with its percentage.
void progress_bar(float fraction, float width);

}  // namespace tirna::platform::ui
