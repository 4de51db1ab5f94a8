/*
 * Draws a button whose label, fill and command all follow from one lookup of user_id in blocked.
 * The lookup is made anew on each call and no result is stored here, so the button changes only
 * when the caller passes a changed list.
 */
#include "widgets/block_button.hpp"

#include <algorithm>
#include <string>

#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/widgets.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

void block_button(const CommandSender& send, const std::vector<core::BlockedUser>& blocked,
                  bool& list_requested, const common::Uuid& user_id, std::string_view username) {
  if (!list_requested) {
    // The flag records that the request was made, not that it was answered; a caller that wants
    // the list again has to clear it.
    list_requested = true;
    send(backend::BackendCommand::LoadBlockedUsers{});
  }
  const bool is_blocked =
      std::any_of(blocked.begin(), blocked.end(), [&](const core::BlockedUser& u) { return u.user_id == user_id; });
  const std::string label = i18n::format_message(i18n::current_language(),
                                                 is_blocked ? "gui-app-block-button-1" : "gui-app-block-button-2",
                                                 {{"username", std::string(username)}});
  ui::ButtonLook look;
  if (is_blocked) look.fill = ui::rgb(0x782828);
  if (!ui::button("🚫 " + label, look).clicked) return;
  if (is_blocked) {
    send(backend::BackendCommand::UnblockUser{user_id});
  } else {
    // Blocking goes by name and unblocking by id, so user_id and username must belong to the same
    // user.
    send(backend::BackendCommand::BlockUser{std::string(username)});
  }
}

}  // namespace tirna::gui
