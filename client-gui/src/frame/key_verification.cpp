/*
 * Shows the state of one safety number request in a floating window: a spinner while waiting, a
 * red message when no number came, else the number in groups. The `safety_number` popup in the
 * state drives it all, and its `peer` decides whether the window exists.
 */
#include "frame/key_verification.hpp"

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/floating_window.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

// Twelve characters "123456789012" become "12345 67890 12": substr stops at the end, so the last
// group needs no special case. An empty number gives an empty text.
std::string safety_number_groups(std::string_view number) {
  std::string out;
  for (std::size_t at = 0; at < number.size(); at += 5) {
    if (!out.empty()) out += ' ';
    out.append(number.substr(at, 5));
  }
  return out;
}

void render_key_verification_window(UiState& state) {
  SafetyNumberPopup& popup = state.safety_number;
  if (!popup.peer) return;
  const std::string title =
      i18n::format_message(i18n::current_language(), "gui-app-render-safety-number-popup-1", {{"username", *popup.peer}});
  bool open = true;
  ui::FloatingWindowOptions options;
  options.default_size = {420, 160};
  ui::floating_window("key-verification", title, open, options, [&] {
    // Checked first, because a missing number means failure only once the waiting is over.
    if (popup.waiting) {
      ui::spinner();
    } else if (!popup.number) {
      ui::TextLook look;
      look.color = ui::rgb(0xFF8080);
      ui::label(i18n::tr("gui-app-render-safety-number-popup-3"), look);
    } else {
      ui::TextLook digits;
      digits.face = ui::Face::Mono;
      digits.size = 16;
      ui::label(safety_number_groups(*popup.number), digits);
      ui::space(6);
      ui::label(i18n::tr("gui-app-render-safety-number-popup-2"));
    }
  });
  // Resetting the whole popup clears `peer` too, which keeps the window from being drawn on the
  // next frame.
  if (!open) popup = SafetyNumberPopup{};
}

}  // namespace tirna::gui
