#pragma once
// The block or unblock button of a user.

#include <string_view>
#include <vector>

#include "widgets/command_sender.hpp"
#include "tirna/common/uuid.hpp"
#include "tirna/core/wire/members.hpp"

namespace tirna::gui {

// Asks for the blocked-users list once (`list_requested` is the caller's, kept across frames),
// then shows "Block …" or "Unblock …" by whether `user_id` is in `blocked`; a click sends the one
// command that flips it. The list itself changes only when the backend answers.
void block_button(const CommandSender& send, const std::vector<core::BlockedUser>& blocked,
                  bool& list_requested, const common::Uuid& user_id, std::string_view username);

}  // namespace tirna::gui
