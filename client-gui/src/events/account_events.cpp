// Node information, the status line, user data, devices, history transfer, password and account.

#include <filesystem>
#include <system_error>

#include "dates/rfc3339.hpp"
#include "events/main_events.hpp"
#include "profiles/profile_paths.hpp"
#include "tirna/common/diagnostics.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/core/net/http_error.hpp"
#include "tirna/i18n/catalogue.hpp"

namespace tirna::gui {

namespace {

// The strings come in by value because a caller may pass one that lives in `c.state`, which the
// last assignment destroys. Call it as the final step of a handler.
void back_to_login(MainContext& c, std::string username, common::Error error) {
  LoginScreen login = fresh_login_screen(c.app.node_address);
  login.form.username = std::move(username);
  login.form.error = std::move(error);
  c.app.screen = std::move(login);  // `c.state` is gone from here on
}

}  // namespace

// These four matter only on the login screen. The empty overloads must exist, because
// drain_events.cpp asserts at compile time that each event kind has an apply.
void apply(MainContext&, Ev::LoggedIn&&) {}
void apply(MainContext&, Ev::Registered&&) {}
void apply(MainContext&, Ev::UsernameTaken&&) {}
void apply(MainContext&, Ev::LoginFailed&&) {}

void apply(MainContext& c, Ev::NodeInfo&& e) {
  // An answer for a node other than the one in use is dropped.
  if (e.address != c.app.node_address) return;
  // Trailing slashes go, so that the fallback links do not end in "//rules.html".
  std::string_view base = e.address;
  while (base.ends_with('/')) base.remove_suffix(1);
  // Without information the links and the update offer are withdrawn, while the voice defaults
  // keep their last values.
  if (!e.info) {
    c.state.node_page_links.reset();
    c.state.client_update.reset();
    return;
  }
  core::NodeInfo& info = *e.info;
  c.state.node_page_links.emplace(info.rules_url.value_or(std::string(base) + "/rules.html"),
                                  info.privacy_url.value_or(std::string(base) + "/privacy.html"));
  c.state.node_voice_encrypted_default = info.voice_encrypted_default;
  // The user's own choice, when there is one, wins over the node's default. Both sources say
  // "encrypted" and the target says "unencrypted", hence the negations: no choice and a node
  // default of true give false.
  c.state.voice_unencrypted_default = c.state.voice_encrypted_default ? !*c.state.voice_encrypted_default
                                                                      : !info.voice_encrypted_default;
  if (core::client_outdated(info))
    c.state.client_update.emplace(std::move(info.version), std::move(info.install_url));
  else
    c.state.client_update.reset();
}

void apply(MainContext& c, Ev::Notice&& e) { set_status(c.state, std::move(e.text), false); }

// A removal is its own event (RemovedFromConversation); an error is never taken for one because
// of the words in its text.
void apply(MainContext& c, Ev::Error&& e) { set_status(c.state, std::move(e.text), true); }

void apply(MainContext& c, Ev::ReportSent&&) { set_status(c.state, common::Error::message("gui-app-drain-events-6"), false); }

void apply(MainContext& c, Ev::UserLookup&& e) { c.state.user_lookup.emplace(std::move(e.username), e.found); }

// A name someone chose is kept as the window shows it: no override or invisible character in it
// may turn its text around or hide a part.
void apply(MainContext& c, Ev::DisplayNames&& e) {
  for (const auto& [id, name] : e.names) c.state.user_display_names[id] = common::without_disguising_characters(name);
}

void apply(MainContext& c, Ev::MyDisplayName&& e) {
  // The input field gets the name exactly as stored, for editing; the map of shown names gets the
  // cleaned copy. The move comes last because both steps read the name.
  c.state.display_name_input = e.display_name.value_or(std::string());
  if (e.display_name) c.state.user_display_names[c.state.user_id] = common::without_disguising_characters(*e.display_name);
  c.state.my_display_name = std::move(e.display_name);
}

void apply(MainContext& c, Ev::DisplayNamesResolved&& e) {
  c.state.display_names.clear();
  for (const auto& [name, shown] : e.names) c.state.display_names.emplace(name, common::without_disguising_characters(shown));
  // Set after the loop so that it overrides whatever was resolved for the user's own name.
  c.state.display_names[c.state.username] = std::string(i18n::tr("gui-self-notes-label"));
}

void apply(MainContext& c, Ev::SafetyNumber&& e) {
  auto& popup = c.state.safety_number;
  // The popup may have been closed or opened for another peer since the request; a late number
  // must not appear under the wrong name.
  if (!popup.peer || *popup.peer != e.username) return;
  popup.number = std::move(e.safety_number);
  popup.waiting = false;
}

void apply(MainContext& c, Ev::BlockedUsers&& e) { c.state.blocked_users = std::move(e.users); }

void apply(MainContext& c, Ev::DoNotDisturb&& e) {
  // A time that cannot be parsed counts as none, so do-not-disturb is then off.
  c.shown_changed = replace(c.state.dnd_until, e.until ? parse_rfc3339(*e.until) : std::nullopt);
}

void apply(MainContext& c, Ev::Devices&& e) {
  c.state.devices = std::move(e.devices);
  c.state.current_device_id = e.current_device_id;
  c.state.devices_loaded = true;
  // A pending confirmation refers to the old list, so it goes with it.
  c.state.revoke_confirm.reset();
}

void apply(MainContext& c, Ev::HistoryTransfers&& e) {
  // Compared before the list is replaced: growing from one request to two brings a hidden notice
  // back, while shrinking or staying at the same size leaves it hidden.
  if (e.requests.size() > c.state.history_transfers.size()) c.state.history_requests_hidden = false;
  c.shown_changed = replace(c.state.history_transfers, std::move(e.requests));
}

void apply(MainContext& c, Ev::HistoryTransferStatus&& e) {
  c.state.history_transfer_status = e.text ? std::optional<std::string>(e.text->text()) : std::nullopt;
  c.state.history_transfer_settled = e.settled;
}

void apply(MainContext& c, Ev::HistoryOffer&&) { c.state.history_offer = 0; }

// Only the entries go; times, senders and the edit and deletion marks sit in maps of their own and
// stay.
void apply(MainContext& c, Ev::HistoriesReset&&) { c.state.messages.clear(); }

// Success and failure both end the busy state and empty the three fields. Only success closes the
// form; after an error it stays open for another try.
void apply(MainContext& c, Ev::PasswordChanged&& e) {
  c.state.password_change_busy = false;
  // Whatever was typed while the change ran goes too: passwords stay no longer than needed.
  wipe(c.state.password_current_input);
  wipe(c.state.password_new_input);
  wipe(c.state.password_repeat_input);
  if (e.error) {
    c.state.password_change_result.emplace(e.error->text(), true);
    return;
  }
  c.state.password_form_open = false;
  c.state.password_change_result.emplace(std::string(i18n::tr("gui-app-drain-events-9")), false);
}

void apply(MainContext& c, Ev::AccountDeleted&& e) {
  // After a refusal the profile on disk and the session stay as they are, and only the password
  // has to be typed again.
  if (e.error) {
    wipe(c.state.delete_password);
    c.state.account_delete_busy = false;
    c.state.account_delete_error = e.error->text();
    return;
  }
  std::string username = c.state.username;
  std::error_code ec;
  // Must run before back_to_login, since the profile name is read from `c.state`. The error_code
  // form keeps a failed removal from throwing: it is logged, and the user still reaches the login
  // screen.
  std::filesystem::remove_all(profile_dir(c.state.profile_name), ec);
  if (ec) common::write_diagnostic("[account] не стёр профиль " + username + ": " + ec.message());
  auto text = common::message_error("gui-app-drain-events-10", {{"username", username}});
  back_to_login(c, std::string(), std::move(text));
}

// Unlike after a deletion, the account still exists, so its name is filled in on the login form.
void apply(MainContext& c, Ev::AccountKeyChanged&&) {
  back_to_login(c, c.state.username, common::message_error("gui-account-key-changed"));
}

}  // namespace tirna::gui
