/*
 * Asks the user before a link from outside acts. The link's parsed kind picks the question, the
 * link itself is shown below it, and the answer either hands the link to the backend or drops it.
 * Both ways empty `link_to_confirm`, which ends the dialog.
 */
#include "frame/link_confirm.hpp"

#include "app/looks.hpp"
#include "text/utf8_prefix.hpp"
#include "tirna/common/link.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/modal.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

// A link that does not parse and one of a kind not listed here both get the general question, so
// there is a text to show for either.
std::string link_question(std::string_view link) {
  auto target = common::parse_link(link);
  if (target) {
    if (std::holds_alternative<common::LinkKind::Join>(target->kind.value))
      return std::string(i18n::tr("gui-link-confirm-join-server"));
    if (std::holds_alternative<common::LinkKind::Conversation>(target->kind.value))
      return std::string(i18n::tr("gui-link-confirm-join-conversation"));
    if (auto* user = std::get_if<common::LinkKind::User>(&target->kind.value))
      return i18n::format_message(i18n::current_language(), "gui-link-confirm-open-user", {{"name", shortened(user->name, kLongestShownLink)}});
  }
  return std::string(i18n::tr("gui-link-confirm-other"));
}

// `link_to_confirm` must hold a link, as the dialog's body reads it unchecked; render_main tests
// that before the call.
void render_link_confirm(App& app, UiState& state) {
  // The buttons only set these flags. The link is moved or dropped after the modal returns, when
  // its body no longer reads it.
  bool open = false;
  bool cancel = false;
  ui::ModalOptions options;
  options.width = 420;
  const ui::ModalResponse r = ui::modal("link-confirm", options, [&] {
    ui::label(link_question(*state.link_to_confirm), looks::text(ui::Tone::Strong));
    ui::label(shortened(*state.link_to_confirm, kLongestShownLink), looks::small(ui::Tone::Weak));
    ui::space(8);
    ui::horizontal([&] {
      open = ui::button(i18n::tr("gui-link-confirm-yes")).clicked;
      cancel = ui::button(i18n::tr("gui-link-confirm-no")).clicked;
    });
  });
  if (open) {
    app.send(backend::BackendCommand::OpenDeepLink{std::move(*state.link_to_confirm)});
    // Moving the string out leaves the optional still holding a value, so without this reset the
    // dialog would be back on the next frame with whatever is left of the link.
    state.link_to_confirm.reset();
  } else if (cancel || ui::modal_close_requested(r)) {
    state.link_to_confirm.reset();
  }
}

}  // namespace tirna::gui
