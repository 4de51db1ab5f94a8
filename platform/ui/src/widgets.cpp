/*
 * Draws the kit's widgets with ImGui: text, buttons, inputs, frames, menus, scrolling areas and
 * indicators. The usual path is before_item to take a place in the row or column, a FontScope for
 * face and size, the ImGui call, an accessibility label, and a Response read from ImGui's last
 * item. Where item_activated is asked, its answer counts like ImGui's own press. Containers push a
 * column around their callback, so its items are laid out apart from a surrounding row.
 */
#include "tirna/platform/ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "widget_support.hpp"

namespace tirna::platform::ui {

using detail::ctx;
using detail::px;

Response label(std::string_view text, const TextLook& look) {
  detail::before_item();
  ctx().fonts.note(text);
  detail::FontScope font(look.face, detail::look_size(look));
  ImGui::PushStyleColor(ImGuiCol_Text, detail::im_color(detail::look_color(look)));
  // A wrap position of zero or more was set by something around the label, such as a column, and
  // the text keeps to it. Below zero there is none, and 0 makes the text wrap at the window's
  // right edge.
  if (look.wrap) ImGui::PushTextWrapPos(ImGui::GetCurrentWindow()->DC.TextWrapPos >= 0 ? ImGui::GetCurrentWindow()->DC.TextWrapPos : 0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (look.wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  detail::record_item(text, look.style == TextStyle::Heading ? Role::Heading : Role::Text);
  return detail::last_item_response();
}

Response heading(std::string_view text) {
  TextLook look;
  look.style = TextStyle::Heading;
  look.tone = Tone::Strong;
  return label(text, look);
}

namespace {

Response framed_button(std::string_view text, const ButtonLook& look, bool selectable, bool selected) {
  detail::before_item();
  ctx().fonts.note(text);
  const StyleRecord& s = ctx().style();
  detail::FontScope font(look.text.face, detail::look_size(look.text));
  // Counts the colours pushed so that one pop at the end matches, whichever branches ran: a
  // filled, selected button pushes 1 + 3 + 2 = 6.
  int colors = 0;
  const auto push = [&](ImGuiCol slot, Color c) {
    ImGui::PushStyleColor(slot, detail::im_color(c));
    ++colors;
  };
  push(ImGuiCol_Text, look.text_color ? *look.text_color : detail::look_color(look.text));
  if (look.fill) {
    push(ImGuiCol_Button, *look.fill);
    push(ImGuiCol_ButtonHovered, mixed(*look.fill, s.strong_text, 0.12f));
    push(ImGuiCol_ButtonActive, mixed(*look.fill, s.strong_text, 0.2f));
  } else if (!look.frame) {
    // Only the resting background goes; hovering and pressing still show the style's colours.
    push(ImGuiCol_Button, transparent);
  }
  if (selected) {
    push(ImGuiCol_Button, s.selection_bg);
    push(ImGuiCol_Text, s.selection_stroke);
  }
  if (!look.enabled) ImGui::BeginDisabled();
  if (look.text_left) ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
  // The text is also ImGui's ID, so two buttons with the same text in one ID scope clash; id_scope
  // around them keeps them apart.
  const std::string id(text);
  const bool pressed = ImGui::Button(id.c_str(), detail::px(look.min_size)) || detail::item_activated();
  if (look.text_left) ImGui::PopStyleVar();
  if (!look.enabled) ImGui::EndDisabled();
  ImGui::PopStyleColor(colors);
  detail::record_item(text, selectable ? Role::Selectable : Role::Button, look.enabled, selected);
  Response r = detail::last_item_response();
  r.clicked = pressed && look.enabled;
  if (r.hovered && look.enabled) set_cursor(Cursor::Hand);
  return r;
}

}  // namespace

Response button(std::string_view text, const ButtonLook& look) { return framed_button(text, look, false, false); }

Vec2 button_size(std::string_view text, const ButtonLook& look) {
  ctx().fonts.note(text);
  detail::FontScope font(look.text.face, detail::look_size(look.text));
  const std::string id(text);
  const ImVec2 label = ImGui::CalcTextSize(id.c_str(), nullptr, true);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // As ImGui::Button: a given side is taken as it is, the other fits the text.
  const ImVec2 given = detail::px(look.min_size);
  // With a text 50 pixels wide, padding of 8 and no given width, the button is 50 + 2 * 8 = 66
  // pixels wide.
  const ImVec2 size(given.x > 0 ? given.x : label.x + 2 * padding.x, given.y > 0 ? given.y : label.y + 2 * padding.y);
  return detail::pt(size);
}

Response selectable(std::string_view text, bool selected, const ButtonLook& look) {
  return framed_button(text, look, true, selected);
}

Response checkbox(std::string_view text, bool& value) {
  detail::before_item();
  ctx().fonts.note(text);
  detail::FontScope font(Face::Regular, ctx().style().text_size(TextStyle::Body));
  const std::string id(text);
  bool changed = ImGui::Checkbox(id.c_str(), &value);
  // ImGui::Checkbox flips the value only for its own press, so an activation flips it here, ahead
  // of the label that records the new state.
  if (detail::item_activated()) {
    value = !value;
    changed = true;
  }
  detail::record_item(text, Role::Checkbox, true, value);
  Response r = detail::last_item_response();
  r.clicked = r.changed = changed;
  return r;
}

Response drag_int(std::string_view id, std::int32_t& value, std::int32_t min, std::int32_t max) {
  detail::before_item();
  detail::FontScope font(Face::Regular, ctx().style().text_size(TextStyle::Body));
  // An inverted range collapses to min, since std::clamp requires min <= max: 5 and 3 become 5 and
  // 5.
  if (max < min) max = min;
  const std::string name = "##" + std::string(id);
  ImGui::SetNextItemWidth(px(80));
  int shown = value;
  const bool changed = ImGui::DragInt(name.c_str(), &shown, 1.0f, min, max, "%d", ImGuiSliderFlags_AlwaysClamp);
  // A typed value outside the range, or one held from before the range narrowed, comes into it.
  value = std::clamp(shown, min, max);
  detail::record_item(std::to_string(value), Role::TextField);
  Response r = detail::last_item_response();
  r.changed = changed;
  return r;
}

// The caller keeps the selection: the button only reports a click, even when it is selected
// already.
Response radio(std::string_view text, bool selected) {
  detail::before_item();
  ctx().fonts.note(text);
  detail::FontScope font(Face::Regular, ctx().style().text_size(TextStyle::Body));
  const std::string id(text);
  const bool clicked = ImGui::RadioButton(id.c_str(), selected) || detail::item_activated();
  detail::record_item(text, Role::RadioButton, true, selected);
  Response r = detail::last_item_response();
  r.clicked = clicked;
  return r;
}

Response image(TextureId texture, Vec2 size, Corners radius) {
  detail::before_item();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 s = detail::px(size);
  ImGui::Dummy(s);
  Painter::window().image(texture, detail::pt_rect(min, ImVec2(min.x + s.x, min.y + s.y)), radius.nw);
  detail::record_item("", Role::Image);
  return detail::last_item_response();
}

Response hit_area(std::string_view id, Vec2 size, bool selected) {
  detail::before_item();
  const std::string name(id);
  // ImGui asserts that neither side of an invisible button is zero, so size must have both.
  const bool pressed = ImGui::InvisibleButton(name.c_str(), detail::px(size)) || detail::item_activated();
  // An area is announced only by the accessible label given for it.
  if (ctx().next_accessible_label) detail::record_item({}, Role::Button, true, selected);
  Response r = detail::last_item_response();
  r.clicked = pressed;
  return r;
}

Response drag_area(std::string_view id, Vec2 size) {
  detail::before_item();
  const std::string name(id);
  const bool released = ImGui::InvisibleButton(name.c_str(), detail::px(size));
  Response r = detail::last_item_response();
  r.dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  if (r.dragged) {
    // MouseDelta is this frame's movement in pixels, so the caller adds the deltas up: at a scale
    // of 2, 6 pixels come out as 3 points.
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    r.drag_delta = {delta.x / ctx().scale, delta.y / ctx().scale};
  }
  // The drag distance is kept until the next press, so the release of a drag is told apart.
  r.clicked = released && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
  return r;
}

Response slider(std::string_view id, int& value, int min, int max, int step, std::string_view suffix) {
  detail::before_item();
  ctx().fonts.note(suffix);
  std::string format = "%d";
  // The suffix goes into a printf format, so its percent signs are doubled: " %" gives "%d %%",
  // shown as "40 %".
  for (const char ch : suffix) format += ch == '%' ? std::string("%%") : std::string(1, ch);
  const std::string name = "##" + std::string(id);
  // ImGui moves a copy, so a value out of range is shown clamped but left as it is until the user
  // edits it. Min must not exceed max.
  int moved = std::clamp(value, min, max);
  ImGui::SliderInt(name.c_str(), &moved, min, max, format.c_str(), ImGuiSliderFlags_AlwaysClamp);
  const bool edited = ImGui::IsItemEdited();
  Response r = detail::last_item_response();
  detail::record_label(std::to_string(std::clamp(value, min, max)) + std::string(suffix), Role::Slider,
                       ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (!edited) return r;
  // Snaps to the nearest step counted from min. With 10 to 100 in steps of 20, 97 gives
  // lround(4.35) = 4 and so 90, while 100 gives lround(4.5) = 5, that is 110, which the clamp
  // brings back to 100. A step below 1 counts as 1.
  const int steps = int(std::lround(double(moved - min) / std::max(step, 1)));
  const int snapped = std::clamp(min + steps * std::max(step, 1), min, max);
  r.changed = snapped != value;
  value = snapped;
  return r;
}

void space(float points) {
  auto& layout = ctx().layout;
  const bool in_row = !layout.empty() && layout.back().row;
  detail::before_item();
  // In a column ImGui adds its item spacing after the gap, so it is taken off first: 12 pixels
  // with a spacing of 4 make a dummy of 8. In a row the gap runs sideways, and the row's own
  // spacing comes on top.
  ImGui::Dummy(in_row ? ImVec2(px(points), 0) : ImVec2(0, std::max(0.0f, px(points) - ImGui::GetStyle().ItemSpacing.y)));
}

void separator() { ImGui::Separator(); }

// The contents are drawn before the background, because the frame's size is known only afterwards;
// the channel split still puts them on top. An invisible button over the whole then makes the
// frame a single item for the layout and for clicks.
Response frame(std::string_view id, const FrameLook& look, const std::function<void()>& contents) {
  detail::before_item();
  const std::string name(id);
  // Given an accessible label, the frame is one item holding what is drawn in it.
  std::optional<detail::LabelGroup> group;
  int item = -1;
  if (ctx().next_accessible_label) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Recorded with an empty rectangle, ahead of the labels its contents add; the real rectangle
    // and a click are filled in at the end. The ID is the one the button below gets, as both are
    // hashed in the same ID scope.
    item = detail::record_label({}, Role::ListItem, at, at, true, false, detail::id_of(name));
    group.emplace(item);
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  // A splitter of the frame's own, not the draw list's: frames nest (a quote inside a bubble),
  // and the draw list's one splitter cannot be split again while split.
  ImDrawListSplitter splitter;
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 inner(origin.x + px(look.margins.left), origin.y + px(look.margins.top));
  ImGui::SetCursorScreenPos(inner);
  ImGui::BeginGroup();
  // The given width includes the margins: 200 with 10 on each side leaves 180 for the contents.
  // With no width, or margins that use it up, no wrap position is set.
  const float inner_width = look.width > 0 ? px(look.width - look.margins.left - look.margins.right) : 0;
  if (inner_width > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner_width);
  // The room left inside ends at the right margin (or the given width).
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float content_right = window->ContentRegionRect.Max.x;
  window->ContentRegionRect.Max.x =
      inner_width > 0 ? std::min(content_right, inner.x + inner_width) : content_right - px(look.margins.right);
  if (look.item_gap) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, px(*look.item_gap)));
  detail::push_column();
  contents();
  detail::pop_column();
  if (look.item_gap) ImGui::PopStyleVar();
  window->ContentRegionRect.Max.x = content_right;
  if (inner_width > 0) {
    ImGui::PopTextWrapPos();
    // Widens the group to the full inner width when the contents are narrower.
    ImGui::Dummy(ImVec2(inner_width, 0));
  }
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so this is the far corner of what was drawn
  // inside.
  const ImVec2 content_max = ImGui::GetItemRectMax();
  const ImVec2 max(content_max.x + px(look.margins.right), content_max.y + px(look.margins.bottom));
  // Merging puts channel 0 under the contents although it is drawn later; the stroke follows the
  // fill so as not to be covered by it.
  splitter.SetCurrentChannel(list, 0);
  const Rect rect = detail::pt_rect(origin, max);
  if (look.fill) Painter::window().rect_filled(rect, *look.fill, look.radius);
  if (look.stroke) Painter::window().rect_stroke(rect, *look.stroke, look.stroke_width, look.radius);
  splitter.Merge(list);
  // The frame as one item: its size for the layout, and a click anywhere on it.
  ImGui::SetCursorScreenPos(origin);
  // Submitted after the contents, it gets the pointer only where no widget inside has it.
  const bool pressed =
      ImGui::InvisibleButton(name.c_str(), ImVec2(max.x - origin.x, max.y - origin.y)) || detail::item_activated();
  Response r = detail::last_item_response();
  r.clicked = pressed;
  if (item >= 0) {
    // Looked up by index only now, since labels added by the contents may have moved the list's
    // storage.
    Label& label = ctx().labels[std::size_t(item)];
    label.rect = r.rect;
    if (pressed) label.event = AccessEvent::Click;
  }
  return r;
}

namespace {

void show_tooltip(std::string_view text) {
  ctx().fonts.note(text);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(px(360));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  detail::record_item(text, Role::Tooltip);
  ImGui::EndTooltip();
}

}  // namespace

void hover_text(const Response& response, std::string_view text) {
  if (response.hovered) show_tooltip(text);
}

void hover_text_for_last(std::string_view text) {
  // ImGui does not report a disabled item as hovered unless asked to, so this variant can explain
  // a disabled widget too. It has to follow its widget directly.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show_tooltip(text);
}

// To be called in each frame, not only on the click: the popup is drawn for as long as BeginPopup
// returns true. OpenPopup and BeginPopup must run in the same ID scope to mean the same popup.
void context_menu(const Response& response, std::string_view id, const std::function<void()>& items) {
  const std::string name(id);
  if (response.secondary_clicked) ImGui::OpenPopup(name.c_str());
  if (ImGui::BeginPopup(name.c_str())) {
    detail::push_column();
    items();
    detail::pop_column();
    ImGui::EndPopup();
  }
}

void click_menu(const Response& response, std::string_view id, const std::function<void()>& items) {
  const std::string name(id);
  if (response.clicked) ImGui::OpenPopup(name.c_str());
  if (ImGui::BeginPopup(name.c_str())) {
    detail::push_column();
    items();
    detail::pop_column();
    ImGui::EndPopup();
  }
}

bool menu_item(std::string_view text, bool selected, bool enabled, std::optional<Color> text_color) {
  ctx().fonts.note(text);
  const std::string label(text);
  if (text_color) ImGui::PushStyleColor(ImGuiCol_Text, detail::im_color(*text_color));
  bool chosen = ImGui::Selectable(label.c_str(), selected, enabled ? 0 : ImGuiSelectableFlags_Disabled);
  if (text_color) ImGui::PopStyleColor();
  if (enabled && detail::item_activated()) {
    // ImGui closes the popup for a click of its own; an activation has to do it here.
    chosen = true;
    ImGui::CloseCurrentPopup();
  }
  detail::record_item(text, Role::MenuItem, enabled, selected);
  return chosen;
}

// Which option was chosen is for the callback to find out; nothing here sets clicked or changed on
// the response.
Response choice_box(std::string_view id, std::string_view shown, float width, const std::function<void()>& options) {
  detail::before_item();
  ctx().fonts.note(shown);
  const std::string name = "##" + std::string(id);
  const std::string preview(shown);
  ImGui::SetNextItemWidth(px(width));
  const bool open = ImGui::BeginCombo(name.c_str(), preview.c_str());
  const Response r = detail::last_item_response();
  detail::record_label(shown, Role::ChoiceBox, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (open) {
    detail::push_column();
    options();
    detail::pop_column();
    ImGui::EndCombo();
  }
  return r;
}

void foreground_area(std::string_view id, Rect rect, Color fill, const std::function<void()>& contents) {
  const std::string name = "##foreground-" + std::string(id);
  ImGui::SetNextWindowPos(detail::px(rect.min));
  ImGui::SetNextWindowSize(detail::px(rect.size()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, detail::im_color(fill));
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoNav);
  // Begin has already read the border, rounding and background, so popping them here keeps them
  // from windows the contents open.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  // Raised again in each frame, so a window focused in the meantime does not stay above it.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  detail::push_column();
  contents();
  detail::pop_column();
  ImGui::End();
}

void clipped_area(std::string_view id, Vec2 size, const std::function<void()>& contents) {
  detail::before_item();
  const std::string name(id);
  ImGui::BeginChild(name.c_str(), detail::px(size), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  detail::push_column();
  contents();
  detail::pop_column();
  ImGui::EndChild();
}

void scroll_area(std::string_view id, Vec2 size, const std::function<void()>& contents) {
  detail::before_item();
  const std::string name(id);
  ImGui::BeginChild(name.c_str(), detail::px(size), false);
  detail::push_column();
  contents();
  detail::pop_column();
  // EndChild is due whatever BeginChild returned, unlike EndPopup and EndCombo.
  ImGui::EndChild();
}

Rect scroll_view(std::string_view id, const ScrollOptions& options,
                       const std::function<void(const ScrollView&)>& contents) {
  detail::before_item();
  const std::string name(id);
  ImGui::BeginChild(name.c_str(), ImVec2(0, 0), false);
  // The view follows the end until the user scrolls up, and again once they reach the end; the
  // view shrinking under it (a taller composer) does not release it.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Both values live in the child window's own storage, so two views do not share them; a new view
  // starts out stuck.
  const ImGuiID stuck_key = ImGui::GetID("##stuck"), last_key = ImGui::GetID("##last-scroll");
  const float scroll = ImGui::GetScrollY();
  bool stuck = storage->GetBool(stuck_key, true);
  // At a scroll of 500 with 500 stored, a wheel turn to 460 lies below 499 and lets go. New lines
  // raise the limit but leave the scroll at 500, so the view stays stuck.
  if (stuck && scroll < storage->GetFloat(last_key, scroll) - 1) stuck = false;
  // Has to follow the test above: when the contents shrink, ImGui lowers the scroll, which looks
  // like scrolling up, but it then stands at the new limit and is stuck again.
  if (!stuck && scroll >= ImGui::GetScrollMaxY() - 1) stuck = true;
  ScrollView view;
  // The area's own padding: a child without a border has none, whatever the style's is.
  const ImVec2 pos = ImGui::GetWindowPos(), padding = ImGui::GetCurrentWindow()->WindowPadding;
  view.visible = detail::pt_rect(ImVec2(pos.x, pos.y + padding.y),
                                 ImVec2(pos.x + ImGui::GetWindowWidth(), pos.y + ImGui::GetWindowHeight() - padding.y));
  bool centred = false;
  view.centre_on = [&centred](float y) {
    // SetScrollFromPosY wants a position relative to the window, hence the subtraction; 0.5 puts
    // it in the middle. The function refers to a local of this call, so it must not be kept beyond
    // contents.
    ImGui::SetScrollFromPosY(px(y) - ImGui::GetWindowPos().y, 0.5f);
    centred = true;
  };
  detail::push_column();
  contents(view);
  detail::pop_column();
  // ImGui measures the contents for the scroll limits a frame late: once more, or a view that
  // shrank under its scroll position stays off until the next input.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (std::abs(window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y - window->ContentSize.y) > 0.5f)
    request_redraw_after(std::chrono::milliseconds(0));
  // Otherwise the next line would replace the centring with a scroll to the end.
  if (centred) stuck = false;
  if (options.stick_to_bottom && stuck) ImGui::SetScrollHereY(1.0f);
  storage->SetBool(stuck_key, stuck);
  // While the view is stuck the limit is stored, so that scrolling up is measured from the end.
  storage->SetFloat(last_key, stuck ? std::max(scroll, ImGui::GetScrollMaxY()) : scroll);
  ImGui::EndChild();
  return view.visible;
}

void spinner(float size, std::optional<Color> color) {
  detail::before_item();
  const float side = px(size > 0 ? size : ctx().style().text_size(TextStyle::Body));
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(side, side));
  const float t = std::chrono::duration<float>(ctx().clock->now().time_since_epoch()).count();
  // Six radians a second make a full turn in about 1.05 seconds; the arc drawn covers 1.4 pi, or
  // 252 degrees.
  const float start = std::fmod(t * 6.0f, 2 * std::numbers::pi_v<float>);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float radius = side * 0.4f;
  list->PathArcTo(ImVec2(min.x + side * 0.5f, min.y + side * 0.5f), radius, start, start + std::numbers::pi_v<float> * 1.4f, 24);
  list->PathStroke(detail::im_color(color ? *color : ctx().style().strong_text), 0, std::max(1.0f, side * 0.12f));
  detail::record_item("", Role::Spinner);
  // The arc turns only when it is drawn again, so further frames are asked for.
  keep_animating();
}

void progress_bar(float fraction, float width) {
  detail::before_item();
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, detail::im_color(ctx().style().hyperlink));
  // The empty overlay suppresses ImGui's own percentage; the rounded one goes into the label
  // instead, so 0.256 is recorded as "26 %".
  ImGui::ProgressBar(fraction, ImVec2(px(width), 0), "");
  ImGui::PopStyleColor();
  detail::record_item(std::to_string(int(std::lround(fraction * 100))) + " %", Role::ProgressBar);
}

}  // namespace tirna::platform::ui
