/*
 * Draws the security forms of the settings and sends their commands. Each form keeps its typed
 * text, open flag, busy flag and result in the shared UI state, so it survives from frame to
 * frame. A send sets the busy flag and moves the secrets into the command; the flags are not
 * cleared here, so the answer's handling has to do it. Closing a form, by its button or together
 * with the settings, wipes what was typed.
 */
#include "people/security_forms.hpp"

#include <string>
#include <vector>

#include "app/looks.hpp"
#include "bubbles/link_preview_card.hpp"
#include "frame/problem_report.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/secret_field.hpp"

namespace tirna::gui {
namespace {

namespace ui = platform::ui;
using backend::BackendCommand;

const ui::Color kErrorRed = ui::rgb(0xE66E6E);
constexpr float kSecretFieldWidth = 320;

// The accessible label applies to the next widget, so it must be set directly before the field is
// drawn. The field is masked as well as marked secret.
void secret_field(std::string_view id, std::string& text, std::string_view hint, std::string_view accessible) {
  ui::TextFieldOptions field;
  field.hint = hint;
  field.width = kSecretFieldWidth;
  field.masked = true;
  field.secret = true;
  ui::set_next_accessible_label(accessible);
  ui::text_field(id, text, field);
}

// The hint doubles as the accessible label, since these fields have no separate caption.
void password_field(std::string_view id, std::string& text, std::string_view hint) { secret_field(id, text, hint, hint); }

void wipe_password_fields(UiState& state) {
  wipe_secret_field(state.password_current_input);
  wipe_secret_field(state.password_new_input);
  wipe_secret_field(state.password_repeat_input);
}

// Reached only while no change is running, as the button is disabled then. Differing new passwords
// produce a local error and send nothing; the fields keep their text so the user can correct it.
void send_password_change(UiState& state, const CommandSender& send) {
  if (state.password_new_input != state.password_repeat_input) {
    state.password_change_result.emplace(std::string(i18n::tr("gui-app-render-password-section-8")), true);
    return;
  }
  // Disables both the form's toggle and its send button from the next frame on, so a running
  // change can be neither sent twice nor folded away by the toggle.
  state.password_change_busy = true;
  state.password_change_result.reset();
  BackendCommand::ChangePassword command;
  command.current_secret = move_out_secret(state.password_current_input);
  command.new_password = move_out_secret(state.password_new_input);
  // The repeated password is not part of the command, so nothing moves it out and it needs its own
  // wipe.
  wipe_secret_field(state.password_repeat_input);
  send(std::move(command));
}

// Only web pages: the node names the addresses.
void open_node_page(std::string_view url) {
  if (opens_in_browser(url)) open_in_browser(url);
}

void render_delete_account_links(const std::pair<std::string, std::string>& links) {
  ui::horizontal([&] {
    ui::ButtonLook link;
    link.frame = false;
    link.text_color = ui::style().hyperlink;
    if (ui::button(i18n::tr("gui-app-render-delete-account-section-1"), link).clicked)
      open_node_page(links.first);
    ui::label("·", looks::unwrapped());
    if (ui::button(i18n::tr("gui-app-render-delete-account-section-2"), link).clicked)
      open_node_page(links.second);
  });
}

void render_blocked_section_row(const core::BlockedUser& user, const CommandSender& send) {
  ui::horizontal([&] {
    ui::label(user.username, looks::unwrapped());
    ui::ButtonLook small;
    small.text.style = ui::TextStyle::Small;
    if (ui::button(i18n::tr("gui-app-render-blocked-section-2"), small).clicked)
      send(BackendCommand::UnblockUser{user.user_id});
  });
}

}  // namespace

void render_password_section(UiState& state, const CommandSender& send) {
  ui::label(i18n::tr("gui-app-render-login-13"), looks::text(ui::Tone::Strong));
  ui::ButtonLook toggle;
  // The form can't be toggled during a change, because toggling would also discard the result.
  toggle.enabled = !state.password_change_busy;
  if (ui::button(i18n::tr("gui-app-render-password-section-1"), toggle).clicked) {
    state.password_form_open = !state.password_form_open;
    state.password_change_result.reset();
    // Wiped on closing only; the flag has already been flipped, so false means this click closed
    // the form.
    if (!state.password_form_open) wipe_password_fields(state);
  }
  if (state.password_form_open) {
    ui::label(i18n::tr("gui-app-render-password-section-2"));
    password_field("password-current", state.password_current_input, i18n::tr("gui-app-render-password-section-3"));
    password_field("password-new", state.password_new_input, i18n::tr("gui-app-render-password-section-4"));
    password_field("password-repeat", state.password_repeat_input, i18n::tr("gui-app-render-password-section-5"));
    ui::ButtonLook change;
    change.enabled = !state.password_change_busy;
    const char* text = state.password_change_busy ? "gui-app-render-password-section-6" : "gui-app-render-password-section-7";
    if (ui::button(i18n::tr(text), change).clicked) send_password_change(state, send);
  }
  // Outside the form's branch, so the result shows whether the form is open or closed. The second
  // half of the pair marks an error and picks the colour.
  if (state.password_change_result) {
    const auto& [text, is_error] = *state.password_change_result;
    ui::label(text, is_error ? looks::colored(kErrorRed) : looks::text(ui::Tone::Weak));
  }
}

void render_delete_account_section(UiState& state, const CommandSender& send) {
  ui::space(10);
  // The page links appear only once the node has supplied them.
  if (state.node_page_links) {
    render_delete_account_links(*state.node_page_links);
    ui::space(4);
  }
  ui::ButtonLook open;
  open.text_color = kErrorRed;
  if (ui::button(i18n::tr("gui-app-render-delete-account-section-3"), open).clicked) {
    state.delete_form_open = !state.delete_form_open;
    // Opening or closing the form drops the error of the previous attempt.
    state.account_delete_error.reset();
    if (!state.delete_form_open) wipe_secret_field(state.delete_password);
  }
  if (state.delete_form_open) {
    ui::label(i18n::tr("gui-app-render-delete-account-section-4"));
    secret_field("delete-password", state.delete_password, i18n::tr("gui-app-render-delete-account-section-5"),
                 i18n::tr("gui-app-render-delete-account-section-6"));
    ui::checkbox(i18n::tr("gui-app-render-delete-account-section-7"), state.delete_confirmed);
    ui::ButtonLook erase;
    // Needs all three: no deletion running, the box ticked and a password typed. A ticked box with
    // an empty password leaves the button disabled.
    erase.enabled = !state.account_delete_busy && state.delete_confirmed && !state.delete_password.empty();
    const char* text =
        state.account_delete_busy ? "gui-app-render-delete-account-section-8" : "gui-app-render-delete-account-section-9";
    if (ui::button(i18n::tr(text), erase).clicked) {
      // Marked busy before the command goes out, so the next frame draws the button disabled with
      // its busy text.
      state.account_delete_busy = true;
      state.account_delete_error.reset();
      send(BackendCommand::DeleteAccount{move_out_secret(state.delete_password)});
    }
  }
  if (state.account_delete_error) ui::label(*state.account_delete_error, looks::colored(kErrorRed));
}

void render_blocked_section(UiState& state, const CommandSender& send) {
  // The list is asked for once, on the first drawing. The members window hands the same flag and
  // list to its block buttons, so the two places share one load.
  if (!state.blocked_requested) {
    state.blocked_requested = true;
    send(BackendCommand::LoadBlockedUsers{});
  }
  // With nobody blocked, or before the answer arrives, the whole block is left out, heading
  // included.
  if (state.blocked_users.empty()) return;
  // Iterating a copy keeps the rows valid if sending an unblock leads to the list being replaced.
  const std::vector<core::BlockedUser> blocked = state.blocked_users;
  ui::separator();
  ui::label(i18n::tr("gui-app-render-blocked-section-1"), looks::text(ui::Tone::Strong));
  for (const auto& user : blocked)
    ui::id_scope(user.user_id.to_string(), [&] { render_blocked_section_row(user, send); });
}

void render_security_forms(UiState& state, const CommandSender& send) {
  render_password_section(state, send);
  render_problem_report(state);
  render_delete_account_section(state, send);
  render_blocked_section(state, send);
}

// Can run on every frame: once both flags are false, it does nothing. The busy flags stay as they
// are, so a command already sent still counts as running.
void close_security_forms(UiState& state) {
  if (state.password_form_open) wipe_password_fields(state);
  if (state.delete_form_open) wipe_secret_field(state.delete_password);
  state.password_form_open = false;
  state.delete_form_open = false;
}

}  // namespace tirna::gui
