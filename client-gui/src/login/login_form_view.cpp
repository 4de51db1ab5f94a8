/*
 * Draws the sign-in form and turns its buttons into backend commands. Each frame the text fields
 * edit the LoginForm first, then a trimmed snapshot of it decides which buttons are enabled and
 * what they send. Every sign-in or registration passes one gate that checks the address and marks
 * the form busy, which disables the buttons in later frames. Pasted links and the node's
 * description also feed the form, filling the address or the invite code and deciding whether the
 * invite field is shown.
 */
#include <string>

#include "app/looks.hpp"
#include "login/login_links.hpp"
#include "login/login_screen.hpp"
#include "profiles/profile_name.hpp"
#include "profiles/profile_paths.hpp"
#include "tirna/common/link.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/common/username.hpp"
#include "tirna/core/net/bearer.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/desktop/install.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/text_field.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "widgets/secret_field.hpp"

namespace tirna::gui {

namespace ui = platform::ui;
using backend::BackendCommand;
using backend::SecretKind;
using backend::SecretText;

namespace {

constexpr ui::Color kTempWarningColor = ui::rgb(0xE6AA3C);
constexpr ui::Color kSignInFill = ui::rgb(0x4FA69E);
constexpr ui::Color kSignInText = ui::rgb(0x0C1F1C);

// Counts code points rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx). "é" is the
// bytes C3 A9 and counts as 1, so the minimum length is the same for every script.
std::size_t password_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char b : text) n += (b & 0xC0) != 0x80;
  return n;
}

bool begins_with_plain_http(std::string_view text) {
  static constexpr std::string_view kHttp = "http://";
  if (text.size() < kHttp.size()) return false;
  for (std::size_t i = 0; i < kHttp.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != kHttp[i]) return false;
  }
  return true;
}

// A code of nothing but white space counts as none, so the command carries no invite instead of an
// empty one.
std::optional<std::string> typed_invite(const LoginForm& form) {
  const std::string_view code = common::trim_white_space(form.invite_code);
  if (code.empty()) return std::nullopt;
  return std::string(code);
}

// One frame's trimmed view of the form. The secrets are left out and stay in LoginForm until they
// are sent.
struct TypedForm {
  std::string address;
  std::string username;
  std::string profile;
  bool key_here = false;
  bool ready = false;
};

TypedForm read_typed_form(const LoginForm& form) {
  TypedForm t;
  t.address = std::string(common::trim_white_space(form.node_address));
  t.username = std::string(common::trim_white_space(form.username));
  // The profile follows from address and username together, so editing either one can change
  // whether a kept key is found.
  t.profile = profile_name_for(t.address, t.username);
  t.key_here = !t.username.empty() && profile_has_store(t.profile);
  // `busy` is part of readiness: it keeps a second command from being sent while one is under way.
  t.ready = !t.username.empty() && !t.address.empty() && !form.busy;
  return t;
}

// Everything a sign-in command needs; false (and the form says why) when the address may not be used.
bool begin_sign_in(LoginForm& form, const TypedForm& t) {
  // The old message goes first, so a refused address shows only its own error.
  form.error.reset();
  if (!node_address_allowed(t.address)) {
    form.error = common::message_error("gui-login-https-required");
    return false;
  }
  // Set only after the address has passed; a refusal leaves the form usable.
  form.busy = true;
  return true;
}

void send_key_login(LoginForm& form, App& app, const TypedForm& t) {
  if (!begin_sign_in(form, t)) return;
  app.send(BackendCommand::Login{t.address, profile_dir(t.profile), t.username});
}

// `field` is the form's own string. Its secret is moved out only after the gate has accepted the
// address, so a refusal leaves the typed text in place for another try.
void send_secret_login(LoginForm& form, App& app, const TypedForm& t, SecretKind kind, std::string& field) {
  if (!begin_sign_in(form, t)) return;
  BackendCommand::LoginWithSecret command;
  command.kind = kind;
  command.secret = move_out_secret(field);
  command.node_address = t.address;
  command.profile_dir = profile_dir(t.profile);
  command.username = t.username;
  command.invite = typed_invite(form);
  app.send(std::move(command));
}

void send_registration(LoginForm& form, App& app, const TypedForm& t) {
  if (!begin_sign_in(form, t)) return;
  app.send(BackendCommand::Register{t.address, profile_dir(t.profile), t.username, typed_invite(form)});
}

ui::ButtonLook form_button_look(float width, bool enabled, bool accent) {
  ui::ButtonLook look;
  look.min_size = {width, 34};
  look.enabled = enabled;
  if (accent) {
    look.fill = kSignInFill;
    look.text_color = kSignInText;
  }
  return look;
}

void draw_node_line(const LoginForm& form) {
  if (!form.node_info) return;
  const core::NodeInfo& info = *form.node_info;
  const auto lang = i18n::current_language();
  // A node whose name equals its server name gets the shorter text, so the same word is not shown
  // twice.
  std::string line = info.name == info.server_name
                         ? i18n::format_message(lang, "gui-app-render-login-8", {{"name", info.name}})
                         : i18n::format_message(lang, "gui-app-render-login-7",
                                                {{"name", info.name}, {"server_name", info.server_name}});
  if (info.registration == "closed") line += i18n::tr("gui-app-render-login-9");
  ui::label(line, looks::small(ui::Tone::Weak));
}

void draw_mode_buttons(LoginForm& form) {
  static constexpr std::pair<SignInMode, std::string_view> kModes[] = {
      {SignInMode::Password, "gui-app-render-login-13"},
      {SignInMode::SecretPhrase, "gui-app-render-login-14"},
      {SignInMode::NoPassword, "gui-app-render-login-15"}};
  ui::horizontal([&] {
    for (const auto& [mode, id] : kModes) {
      // Clicking the mode already chosen does nothing, so it does not wipe the error on display.
      if (ui::selectable(i18n::tr(id), form.mode == mode).clicked && form.mode != mode) {
        form.mode = mode;
        form.error.reset();
      }
    }
  });
}

}  // namespace

bool node_address_allowed(std::string_view trimmed_address) {
  if (!begins_with_plain_http(trimmed_address)) return true;
  return core::check_token_transport(trimmed_address).has_value();
}

void render_login(LoginForm& form, App& app, bool compact, float width) {
  if (!compact) {
    ui::heading("Tirna");
    ui::label(i18n::tr("gui-app-render-login-1"), looks::text(ui::Tone::Weak));
  }
  language_selector();
  if (app.profiles_in_temp_folder) {
    ui::space(8);
    ui::label(i18n::tr("gui-app-render-login-2"), looks::colored(kTempWarningColor));
    if (ui::button(i18n::tr("gui-app-render-login-3")).clicked) {
      // The window closes only once the installed copy has been launched. If the program's path is
      // unknown or the launch fails, it stays open and the warning remains.
      if (auto program = platform::desktop::current_exe())
        if (platform::desktop::install_and_launch(*program)) ui::close_window();
    }
  }
  ui::space(20);
  const float w = width;
  ui::TextFieldOptions line;
  line.width = w;
  line.height = 26;

  ui::label(i18n::tr("gui-app-render-login-4"));
  ui::TextFieldOptions link_field = line;
  link_field.hint = i18n::tr("gui-app-render-login-5");
  // The link is read only in the frame its text changes. Reading it every frame would overwrite
  // later edits to the address or the invite code.
  if (ui::text_field("login-invite-link", form.invite_link, link_field).changed)
    parse_login_link(form.invite_link, form.node_address, form.invite_code);

  ui::space(6);
  ui::label(i18n::tr("gui-app-render-login-6"));
  const ui::Response address = ui::text_field("login-address", form.node_address, line);
  const std::string trimmed_address(common::trim_white_space(form.node_address));
  // Switching to another window counts as leaving the field, so the description is asked for then
  // too.
  const bool address_focused = address.has_focus && ui::window_focused();
  // While the user types, the address differs from the one last asked for, so the old description
  // is dropped and nothing is sent. Once the field is left, the address is recorded and one
  // request goes out; in later frames the two are equal and this block is skipped. An emptied
  // address just clears both.
  if (trimmed_address != form.info_requested_for) {
    // A description belongs to the address it was asked for; the next one is asked once the
    // field is left.
    form.node_info.reset();
    form.info_requested_for.clear();
    if (!trimmed_address.empty() && !address_focused) {
      form.info_requested_for = trimmed_address;
      app.send(BackendCommand::FetchNodeInfo{trimmed_address});
    }
  }
  draw_node_line(form);

  // A code already present, for instance from a pasted link, keeps the field visible even before
  // the node's description arrives.
  if ((form.node_info && form.node_info->registration == "invite") || !form.invite_code.empty()) {
    ui::space(4);
    ui::label(i18n::tr("gui-app-render-login-10"));
    ui::TextFieldOptions invite_field = line;
    invite_field.hint = i18n::tr("gui-app-render-login-11");
    ui::text_field("login-invite-code", form.invite_code, invite_field);
    // A whole invite link pasted here shrinks to its code. Text without a slash is left as typed.
    if (auto target = common::parse_link(form.invite_code); target && form.invite_code.find('/') != std::string::npos)
      if (auto* invite = std::get_if<common::LinkKind::Invite>(&target->kind.value)) form.invite_code = invite->code;
  }

  ui::space(6);
  ui::label(i18n::tr("gui-app-render-login-12"));
  ui::text_field("login-username", form.username, line);
  if (auto hint = common::username::hint(form.username)) ui::label(*hint, looks::small());

  ui::space(10);
  draw_mode_buttons(form);
  ui::space(8);

  // Taken after all the shared fields are drawn, so it holds this frame's edits and any address
  // filled from a link.
  const TypedForm t = read_typed_form(form);
  bool enter_in_password = false;
  switch (form.mode) {
    case SignInMode::NoPassword:
      ui::label(i18n::tr("gui-app-render-login-22"), looks::small());
      break;
    case SignInMode::Password: {
      ui::TextFieldOptions field = line;
      field.hint = i18n::tr("gui-app-render-login-16");
      field.masked = true;
      field.secret = true;
      // Names the field drawn next, so it has to come right before it.
      ui::set_next_accessible_label(i18n::tr("gui-app-render-login-17"));
      const ui::Response r = ui::text_field("login-password", form.password, field);
      // Enter takes the focus from a single-line field. Asking for both signs tells Enter in this
      // field from leaving it with Tab or the mouse.
      enter_in_password = r.lost_focus && ui::key_pressed(ui::Key::Enter);
      ui::space(4);
      ui::label(i18n::tr(t.key_here ? "gui-app-render-login-18" : "gui-app-render-login-19"), looks::text(ui::Tone::Weak));
      break;
    }
    case SignInMode::SecretPhrase: {
      ui::TextFieldOptions field = line;
      field.hint = i18n::tr("gui-app-render-login-20");
      field.height = 60;
      field.rows = 4;
      field.secret = true;
      ui::text_field("login-phrase", form.recovery_phrase, field);
      ui::space(4);
      ui::label(i18n::tr("gui-app-render-login-21"), looks::text(ui::Tone::Weak));
      break;
    }
  }

  ui::space(14);
  // Drawn before the buttons below, so an error raised by a click there appears in the next frame.
  if (form.error) {
    ui::frame("login-error", looks::box(ui::rgb(0x501818), 8, 6),
              [&] { ui::label(form.error->text(), looks::colored(ui::rgb(0xFFBEBE))); });
    ui::space(8);
  }

  switch (form.mode) {
    case SignInMode::NoPassword:
      ui::horizontal([&] {
        // Two halves and the gap of 8 fill the row: a width of 480 gives 236 + 8 + 236.
        const float half = (w - 8) / 2;
        if (ui::button(i18n::tr("gui-app-render-login-25"), form_button_look(half, t.ready, false)).clicked)
          send_registration(form, app, t);
        if (ui::button(i18n::tr("gui-app-render-login-23"), form_button_look(half, t.ready, false)).clicked) {
          form.error.reset();
          if (t.key_here)
            send_key_login(form, app, t);
          else
            form.error = common::message_error("gui-app-render-login-26");
        }
      }, 8);
      break;
    case SignInMode::Password: {
      // An empty password is accepted only when this computer holds the key. With a kept key, 0
      // characters enable the button, 9 do not and 10 do; without one, 0 does not either.
      const bool enabled = t.ready && (password_length(form.password) >= 10 || (form.password.empty() && t.key_here));
      const bool clicked = ui::button(i18n::tr("gui-app-render-login-23"), form_button_look(w, enabled, true)).clicked;
      // Enter does not go through the button, so `enabled` must be checked again for it.
      if ((clicked || (enter_in_password && enabled))) {
        // An empty password here implies a kept key, as `enabled` demands it.
        if (form.password.empty())
          send_key_login(form, app, t);
        else
          send_secret_login(form, app, t, SecretKind::password, form.password);
      }
      break;
    }
    case SignInMode::SecretPhrase: {
      // Only blank text is ruled out here; the phrase itself is not checked in this form.
      const bool enabled = t.ready && !common::trim_white_space(form.recovery_phrase).empty();
      if (ui::button(i18n::tr("gui-app-render-login-24"), form_button_look(w, enabled, true)).clicked)
        send_secret_login(form, app, t, SecretKind::phrase, form.recovery_phrase);
      break;
    }
  }
  if (form.busy) {
    ui::space(8);
    ui::label(i18n::tr("gui-app-render-login-27"));
  }
}

}  // namespace tirna::gui
