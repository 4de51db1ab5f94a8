/*
 * Supplies the built-in dark and light styles, gives access to the context's two records, and
 * translates a record into ImGui's own style. Edits do not reach ImGui at once: they raise
 * style_dirty, and the shell applies the style at the start of its next frame, once however many
 * edits were made. The accessors need a current context, whereas the two default builders do not
 * and serve while the window is still being opened.
 */
#include "tirna/platform/ui/style.hpp"

#include "context.hpp"
#include "style_apply.hpp"

namespace tirna::platform::ui {
namespace {

// Equal channels at full opacity: gray(27) is 27, 27, 27, 255.
Color gray(std::uint8_t v) { return {v, v, v, 255}; }

}  // namespace

// Fields not assigned here, such as spacing, padding and margins, keep the record's own initial
// values.
StyleRecord default_dark_style() {
  StyleRecord s;
  s.dark = true;
  s.text_sizes = {9, 13, 13, 18, 13};
  // These groups are filled by position, so a change in the order of the struct's fields would
  // move colours to other roles.
  s.noninteractive = {gray(27), gray(27), gray(60), gray(140), 2};
  s.inactive = {gray(60), gray(60), gray(60), gray(180), 2};
  s.hovered = {gray(70), gray(70), gray(150), gray(240), 3};
  s.active = {gray(55), gray(55), white, white, 2};
  s.open = {gray(45), gray(27), gray(60), gray(210), 2};
  s.strong_text = white;
  s.weak_text = gray(120);
  s.hyperlink = rgb(0x5AAAFF);
  s.faint_bg = gray(32);
  s.extreme_bg = gray(10);
  s.code_bg = gray(64);
  s.panel_fill = gray(27);
  s.window_fill = gray(27);
  s.window_stroke = gray(60);
  s.selection_bg = rgb(0x005C80);
  s.selection_stroke = rgb(0xC0DEFF);
  s.error = rgb(0xFF0000);
  s.warning = rgb(0xFF8F00);
  return s;
}

StyleRecord default_light_style() {
  StyleRecord s;
  s.dark = false;
  // The same sizes as in the dark defaults, so a switch between the two leaves the body size, from
  // which the shell bakes its fonts, unchanged.
  s.text_sizes = {9, 13, 13, 18, 13};
  s.noninteractive = {gray(248), gray(248), gray(190), gray(80), 2};
  s.inactive = {gray(230), gray(230), gray(190), gray(60), 2};
  s.hovered = {gray(220), gray(220), gray(105), black, 3};
  s.active = {gray(165), gray(165), black, black, 2};
  s.open = {gray(220), gray(220), gray(160), black, 2};
  s.strong_text = black;
  s.weak_text = gray(120);
  s.hyperlink = rgb(0x009BFF);
  s.faint_bg = gray(242);
  s.extreme_bg = white;
  s.code_bg = gray(230);
  s.panel_fill = gray(248);
  s.window_fill = gray(248);
  s.window_stroke = gray(190);
  s.selection_bg = rgb(0x90D1FF);
  s.selection_stroke = rgb(0x00537D);
  s.error = rgb(0xFF0000);
  s.warning = rgb(0xFF6400);
  return s;
}

const StyleRecord& style() { return detail::ctx().style(); }

// Marks the style before handing out the reference, since later writes through it cannot be
// noticed. Fetch it again for each edit instead of keeping it. A call within each frame would also
// keep asking for another frame, because a dirty style makes the shell want one.
StyleRecord& dark_style_record() {
  detail::ctx().style_dirty = true;
  return detail::ctx().dark;
}

// Marks the style even while the dark mode is on; the cost is one extra application.
StyleRecord& light_style_record() {
  detail::ctx().style_dirty = true;
  return detail::ctx().light;
}

void set_dark_mode(bool dark) {
  auto& c = detail::ctx();
  // Just a real change marks the style, so calling this in each frame with the same value does not
  // keep the window redrawing.
  if (c.dark_mode != dark) c.style_dirty = true;
  c.dark_mode = dark;
}

bool dark_mode() { return detail::ctx().dark_mode; }

namespace detail {

void apply_style(const StyleRecord& r, float scale) {
  ImGuiStyle& s = ImGui::GetStyle();
  // Starts from ImGui's defaults because ScaleAllSizes multiplies in place. Without the reset, a
  // padding of 4 at scale 2 would become 8, then 16 at the next application. It also drops
  // anything set on ImGui's style elsewhere.
  s = ImGuiStyle();
  s.ItemSpacing = {r.item_spacing.x, r.item_spacing.y};
  s.ItemInnerSpacing = {r.item_spacing.x * 0.5f, r.item_spacing.y};
  s.FramePadding = {r.button_padding.x, r.button_padding.y};
  s.WindowPadding = {r.window_margin, r.window_margin};
  s.FrameRounding = r.inactive.rounding;
  s.GrabRounding = r.inactive.rounding;
  s.ScrollbarRounding = r.inactive.rounding;
  s.TabRounding = r.inactive.rounding;
  s.ChildRounding = r.window_rounding;
  s.WindowRounding = r.window_rounding;
  s.PopupRounding = r.menu_rounding;
  s.WindowBorderSize = 1;
  s.PopupBorderSize = 1;
  s.FrameBorderSize = 0;
  s.WindowTitleAlign = {0.0f, 0.5f};
  // Must follow the assignments above, which are in points; sizes left at ImGui's defaults are
  // scaled as well.
  s.ScaleAllSizes(scale);

  // Slots not named below keep ImGui's default colour from the reset. Some states share a colour
  // on purpose of the mapping: the frame background, for one, looks the same idle, hovered and
  // active.
  auto set = [&](ImGuiCol slot, Color c) { s.Colors[slot] = im_color4(c); };
  set(ImGuiCol_Text, r.inactive.fg);
  set(ImGuiCol_TextDisabled, r.weak_text);
  set(ImGuiCol_WindowBg, r.window_fill);
  set(ImGuiCol_ChildBg, transparent);
  set(ImGuiCol_PopupBg, r.window_fill);
  set(ImGuiCol_Border, r.window_stroke);
  set(ImGuiCol_BorderShadow, transparent);
  set(ImGuiCol_FrameBg, r.extreme_bg);
  set(ImGuiCol_FrameBgHovered, r.extreme_bg);
  set(ImGuiCol_FrameBgActive, r.extreme_bg);
  set(ImGuiCol_TitleBg, r.panel_fill);
  set(ImGuiCol_TitleBgActive, r.panel_fill);
  set(ImGuiCol_TitleBgCollapsed, r.panel_fill);
  set(ImGuiCol_MenuBarBg, r.panel_fill);
  set(ImGuiCol_ScrollbarBg, transparent);
  set(ImGuiCol_ScrollbarGrab, r.inactive.bg_fill);
  set(ImGuiCol_ScrollbarGrabHovered, r.hovered.bg_fill);
  set(ImGuiCol_ScrollbarGrabActive, r.active.bg_fill);
  set(ImGuiCol_CheckMark, r.strong_text);
  set(ImGuiCol_SliderGrab, r.inactive.fg);
  set(ImGuiCol_SliderGrabActive, r.strong_text);
  set(ImGuiCol_Button, r.inactive.weak_bg_fill);
  set(ImGuiCol_ButtonHovered, r.hovered.bg_fill);
  set(ImGuiCol_ButtonActive, r.active.bg_fill);
  set(ImGuiCol_Header, r.selection_bg);
  set(ImGuiCol_HeaderHovered, r.hovered.bg_fill);
  set(ImGuiCol_HeaderActive, r.active.bg_fill);
  set(ImGuiCol_Separator, r.noninteractive.bg_stroke);
  set(ImGuiCol_SeparatorHovered, r.hovered.bg_stroke);
  set(ImGuiCol_SeparatorActive, r.active.bg_stroke);
  set(ImGuiCol_ResizeGrip, transparent);
  set(ImGuiCol_ResizeGripHovered, r.hovered.bg_stroke);
  set(ImGuiCol_ResizeGripActive, r.active.bg_stroke);
  set(ImGuiCol_Tab, r.inactive.weak_bg_fill);
  set(ImGuiCol_TabHovered, r.hovered.bg_fill);
  set(ImGuiCol_TabActive, r.selection_bg);
  set(ImGuiCol_TabUnfocused, r.inactive.weak_bg_fill);
  set(ImGuiCol_TabUnfocusedActive, r.selection_bg);
  set(ImGuiCol_TextSelectedBg, r.selection_bg);
  set(ImGuiCol_NavHighlight, r.hyperlink);
  set(ImGuiCol_ModalWindowDimBg, transparent);
  set(ImGuiCol_TableRowBgAlt, r.faint_bg);
}

}  // namespace detail
}  // namespace tirna::platform::ui
