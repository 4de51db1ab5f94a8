/*
 * Takes waiting backend events one by one and applies them to the open screen. The login screen
 * handles its few kinds in apply_on_login, the main screen sends an event through std::visit to
 * the matching apply overload, and the recovery phrase screen drops it. The screen is examined
 * anew for each event because an event can replace it: what follows a LoggedIn already reaches the
 * main screen. The result tells the caller whether something shown may have changed.
 */
#include "events/drain_events.hpp"

#include <string_view>
#include <type_traits>
#include <variant>

#include "app/app.hpp"
#include "events/main_events.hpp"
#include "login/login_links.hpp"
#include "profiles/profile_name.hpp"
#include "tirna/common/message_error.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/text_field.hpp"

namespace tirna::gui {

namespace {

using backend::BackendCommand;
using backend::BackendEvent;

void resolve_names(App& app, const std::vector<core::StoredConversation>& conversations) {
  BackendCommand::ResolveDisplayNames resolve;
  for (const auto& c : conversations) resolve.titles.push_back(c.peer_username);
  app.send(std::move(resolve));
}

// Steps shared by a sign-in and a registration: the node in use, and a pasted link to open later.
void take_sign_in(App& app, const LoginForm& form) {
  platform::ui::wipe_text_field_state();  // the form closes: no secret stays in the toolkit's buffers
  app.node_address = std::string(common::trim_white_space(form.node_address));
  // A link that is already waiting wins over the one pasted into the form.
  if (!app.pending_link) app.pending_link = link_to_open_later(form.invite_link);
}

// `form` lives inside app.screen, so it must not be used once a branch has assigned a new screen;
// take_sign_in reads it before that.
void apply_on_login(App& app, LoginForm& form, BackendEvent&& event) {
  if (auto* e = std::get_if<BackendEvent::LoggedIn>(&event.value)) {
    take_sign_in(app, form);
    app.send(BackendCommand::FetchNodeInfo{app.node_address});
    // Has to precede make_ui_state, which is given the conversations by move.
    resolve_names(app, e->conversations);
    auto state = make_ui_state(e->username, profile_name_for(app.node_address, e->username), e->user_id,
                               std::move(e->conversations), platform::ui::clock().now());
    state->my_address = std::move(e->address);
    connect_to_app(*state, app);
    app.screen = MainScreen{std::move(state)};
  } else if (auto* e = std::get_if<BackendEvent::Registered>(&event.value)) {
    take_sign_in(app, form);
    app.screen = RecoveryPhraseScreen{std::move(e->recovery_phrase), std::move(e->username), std::move(e->address),
                                      std::move(e->conversations), e->user_id, false};
  } else if (event.is<BackendEvent::UsernameTaken>()) {
    // Indexed by form.mode, so the entries must follow the order of its values.
    static constexpr std::string_view kByMode[] = {"gui-app-drain-events-1", "gui-app-drain-events-2",
                                                   "gui-app-drain-events-3"};
    form.busy = false;
    form.error = common::message_error(kByMode[static_cast<std::size_t>(form.mode)]);
  } else if (auto* e = std::get_if<BackendEvent::LoginFailed>(&event.value)) {
    form.error = std::move(e->message);
    form.busy = false;
  } else if (auto* e = std::get_if<BackendEvent::NodeInfo>(&event.value)) {
    // The address may have been edited since the request; only the answer to the latest one is
    // used.
    if (e->address != form.info_requested_for) return;
    form.node_info = e->info ? std::make_unique<core::NodeInfo>(std::move(*e->info)) : nullptr;
  }
}

template <class Event>
concept AppliedOnMain = requires(MainContext& c, Event&& e) { apply(c, std::move(e)); };

template <class Variant>
struct EveryKindApplied;
// The fold is true only if all the variant's alternatives have an overload, so a new event kind
// without one stops the build at the assertion below.
template <class... Events>
struct EveryKindApplied<std::variant<Events...>> : std::bool_constant<(AppliedOnMain<Events> && ...)> {};
static_assert(EveryKindApplied<BackendEvent::Variant>::value, "an event kind has no apply overload in main_events.hpp");

bool apply_on_main(App& app, UiState& state, BackendEvent&& event) {
  // A fresh context per event, so the flag speaks for this event alone. After the visit `state`
  // may be gone, as when an account is deleted; only the context is read then.
  MainContext context{app, state};
  std::visit([&](auto&& e) { apply(context, std::move(e)); }, std::move(event.value));
  return context.shown_changed;
}

}  // namespace

bool drain_events(App& app) {
  bool changed = false;
  while (auto event = app.backend->poll()) {
    if (auto* login = std::get_if<LoginScreen>(&app.screen)) {
      apply_on_login(app, login->form, std::move(*event));
      changed = true;
    } else if (auto* main = std::get_if<MainScreen>(&app.screen)) {
      // The call stands left of `||` so that it runs even when `changed` is already true.
      changed = apply_on_main(app, *main->state, std::move(*event)) || changed;
    }
    // The recovery phrase screen takes no event.
  }
  return changed;
}

}  // namespace tirna::gui
