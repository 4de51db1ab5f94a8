/*
 * Draws the demonstration screen anew on each call: a fixed rail, a resizable sidebar, a status
 * line, then the chat area. Only the chat area uses DemoState, which the caller keeps between
 * frames; it carries the typed message, the checkbox and whether the dialog is open. Widgets
 * report clicks as return values while they are drawn, and the code reacts on the spot by changing
 * that state.
 */
#include "demo_frame.hpp"

#include "tirna/platform/ui/fonts.hpp"
#include "tirna/platform/ui/modal.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/panels.hpp"
#include "tirna/platform/ui/text.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::platform::ui::demo {
namespace {

// Shared by hovered rail items, the mention and the dialog button.
constexpr Color accent = rgb(0x4FA69E);

void rail() {
  PanelOptions o;
  o.default_size = 72;
  // Equal limits pin the rail at 72 wide.
  o.min_size = o.max_size = 72;
  o.fill = style().faint_bg;
  o.margins = Margins{0, 0, 4, 4};
  left_panel("rail", o, [] {
    for (const char* glyph : {"💬", "Т", "+"}) {
      space(6);
      horizontal([&] {
        // 12 on the left of a 48-wide item leaves 12 on the right of the 72-wide rail.
        space(12);
        // The glyph is both the item's id and its text, so two equal glyphs in this list would
        // share an id.
        const Response r = hit_area(glyph, {48, 48});
        const Painter p = Painter::window();
        // A radius of 24 is half the item's 48, which makes a circle; on hover it drops to 14, a
        // rounded square.
        p.rect_filled(r.rect, r.hovered ? accent : rgb(0x263A4D), Corners::all(r.hovered ? 14 : 24));
        const Vec2 size = p.text_size(glyph, 18);
        // Moves back from the centre by half the measured text size, which centres glyphs of
        // different widths.
        p.text(r.rect.center() - size * 0.5f, glyph, white, 18);
      });
    }
  });
}

void sidebar() {
  PanelOptions o;
  o.default_size = 280;
  o.min_size = 220;
  o.max_size = 460;
  o.resizable = true;
  left_panel("conversations", o, [] {
    heading("Tirna");
    TextLook weak;
    weak.tone = Tone::Weak;
    label("A censorship-resistant messenger", weak);
    space(8);
    for (const char* row : {"🛡 End-to-end encryption", "🔒 Звонок зашифрован", "📌 Pinned message"}) {
      // The result is ignored and `false` is passed each time, so a row never stays selected.
      selectable(row, false);
    }
  });
}

void status_line() {
  PanelOptions o;
  o.default_size = 20;
  bottom_panel("status", o, [] {
    TextLook small;
    small.style = TextStyle::Small;
    small.tone = Tone::Weak;
    label("Connected to 127.0.0.1 · Подключено", small);
  });
}

void chat(DemoState& state) {
  central_panel([&] {
    space(8);
    TextLook big;
    big.size = 34;
    big.tone = Tone::Strong;
    label("Звонок 🛡 🔒 📌", big);
    TextLook icon;
    icon.size = 17;
    icon.color = style().hyperlink;
    horizontal([&] {
      label("🛡", icon);
      label("Calls are encrypted — звонки зашифрованы");
    });
    space(6);
    // One paragraph built from runs, in the order they are appended. Each run brings its own
    // format, and spaces and punctuation between styled words are separate plain runs.
    TextJob job;
    TextFormat plain;
    TextFormat strong;
    strong.color = style().strong_text;
    strong.face = Face::Bold;
    TextFormat emphasis;
    emphasis.face = Face::Oblique;
    TextFormat code;
    code.face = Face::Mono;
    code.background = style().code_bg;
    TextFormat mention;
    mention.color = accent;
    TextFormat spoiler;
    spoiler.spoiler = true;
    job.append("Hello ", plain);
    job.append("@anna@host", mention);
    job.append(", this is ", plain);
    job.append("strong", strong);
    job.append(", ", plain);
    job.append("emphasis", emphasis);
    job.append(", ", plain);
    job.append("code()", code);
    job.append(" and a ", plain);
    job.append("hidden spoiler", spoiler);
    job.append(". Длинная строка переносится по словам, а эмодзи 😀 остаются цветными.", plain);
    // The text wraps at 400; with margins of 10 on either side that makes the 420 given to the
    // frame.
    frame("bubble", {rgb(0x1F2726), Margins{10, 10, 6, 6}, Corners{12, 12, 4, 12}, std::nullopt, 1, 420, std::nullopt},
          [&] { rich_text("bubble-text", job, 400); });
    space(10);
    label("Message:");
    TextFieldOptions field;
    field.hint = "write a message";
    field.width = 360;
    field.height = 26;
    text_field("message", state.message, field);
    space(6);
    horizontal([&] {
      ButtonLook send;
      send.fill = accent;
      send.text_color = rgb(0x0C1F1C);
      send.min_size = {120, 30};
      // Sets the flag before it is tested below, so the dialog is already drawn in the frame of
      // the click.
      if (button("Open dialog", send).clicked) state.dialog_open = true;
      checkbox("Notifications", state.notify);
    });
    // The dialog exists only while this flag is set: once it is cleared, the next frame no longer
    // calls modal().
    if (state.dialog_open) {
      ModalOptions mo;
      mo.width = 360;
      const ModalResponse r = modal("demo-dialog", mo, [&] {
        heading("Turn off call encryption?");
        label("Calls in this conversation will not be encrypted end-to-end.");
        space(8);
        horizontal([&] {
          spinner();
          if (button("Close").clicked) state.dialog_open = false;
        });
      });
      // Handles close requests reported by the modal itself; the Close button inside clears the
      // same flag.
      if (modal_close_requested(r)) state.dialog_open = false;
    }
  });
}

}  // namespace

// A hand-kept list, not derived from the drawing functions, so text changed there does not reach
// it by itself.
const char* demo_texts() {
  return "💬Т🛡🔒📌😀 Звонок зашифрован Подключено Calls are encrypted — звонки зашифрованы "
         "Длинная строка переносится по словам, а эмодзи остаются цветными. ▒";
}

// Call once per frame with the same state object; a fresh one would reset the typed text and close
// the dialog.
void draw_demo(DemoState& state) {
  rail();
  sidebar();
  status_line();
  chat(state);
}

}  // namespace tirna::platform::ui::demo
