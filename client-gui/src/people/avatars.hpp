#pragma once
// A user's or a server's avatar square, asked for once, and the safety-number request that opens
// the key-verification window.

#include <string_view>

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

// Asks for the avatar the first time `user` is seen; draws the picture at `size` × `size` points
// when known, else "👤" at 0.8 × `size` centred in a cell of that size.
void user_avatar(const UuidMap<platform::ui::Texture>& avatars, UuidSet& requested, const CommandSender& send,
                 const Uuid& user, float size);
void server_avatar(const UuidMap<platform::ui::Texture>& avatars, UuidSet& requested, const CommandSender& send,
                   const Uuid& server, float size);

// Asks for the safety number with `username` and opens the window waiting for it, in place of any
// earlier one.
void request_safety_number(SafetyNumberPopup& popup, const CommandSender& send, std::string_view username);

}  // namespace tirna::gui
